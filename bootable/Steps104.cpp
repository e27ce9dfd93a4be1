// The step list of a bootable image for system version 10.4: 90 progress steps and 133
// commands (one of the two bless forms runs, and one reserved copy on a PowerPC host only), one
// row each, in the order they run.

#include "bootable/BuildStep.h"

namespace {

QString text(const char *t)
{
    return QString::fromUtf8(t);
}

BuildStep reserved(const char *path, bool stop)
{
    return run({"ditto", "-rsrc", QStringLiteral("<reserved>") + text(path), QStringLiteral("<mp>") + text(path)}, stop);
}

// The joined path is a temporary that lives until the end of this statement, so same() may read
// the pointer but must not keep it.
BuildStep coreItem(const char *name, bool stop = Stop)
{
    return same(QByteArray("/System/Library/CoreServices/").append(name).constData(), stop);
}

// Rows run in the order they are appended: create and attach the image, copy the host's items, lay
// the bundle's replacements over them, then run the finishing tools on the result.
StepList build()
{
    const QString mp = QStringLiteral("<mp>");
    StepList s;
    // A sparse image grows as it fills, so 4400 megabytes is a ceiling and not the space taken at
    // once. That is 4,613,734,400 bytes, which stays under the 4.7 billion of a single-layer DVD.
    // With -ov an image left at the same path is replaced. The Finder and vsdbutil rows make the
    // volume honour ownership, and they come before the copies so that owners set by those copies
    // count.
    s << say("Creating Image at destination")
      << run({"/usr/bin/hdiutil", "create", "-quiet", "-ov", "-uid", "0", "-gid", "80", "-type", "SPARSE", "-megabytes",
              "4400", "-fs", "HFS+", "-volname", "<name>", "<image>"}, Stop)
      << attach(true)
      << run({"osascript", "-e", "tell application \"Finder\"", "-e",
              "set ignore privileges of disk \"<name>\" to false", "-e", "end tell"}, Go)
      << run({"/usr/sbin/vsdbutil", "-a", mp}, Go);

    // Run 1.
    for (const char *p : {"/bin", "/sbin", "/Library/Audio/MIDI Configurations", "/Library/Audio/MIDI Devices",
                          "/Library/Audio/MIDI Drivers", "/Library/Audio/MIDI Patch Names", "/Library/Audio/Plug-Ins",
                          "/Library/Audio/Sounds", "/Library/Filesystems", "/Library/Fonts", "/Library/Graphics",
                          "/Library/Keyboard Layouts", "/Library/Preferences", "/usr/bin", "/usr/lib", "/usr/libexec",
                          "/usr/sbin"})
        s << item(p);
    s << announced(text("Copying item from /usr/share"), same("/usr/share/icu"))
      << announced(text("Copying item from /usr/share"), same("/usr/share/misc"))
      << same("/usr/share/zoneinfo");
    for (const char *p : {"/usr/standalone", "/private/etc/authorization", "/private/etc/fstab.hd",
                          "/private/etc/gettytab", "/private/etc/group", "/private/etc/hostconfig", "/private/etc/hosts",
                          "/private/etc/kern_loader.conf", "/private/etc/localtime", "/private/etc/mach_init_per_user.d",
                          "/private/etc/mach_init.d", "/private/etc/master.passwd", "/private/etc/notify.conf",
                          "/private/etc/passwd", "/private/etc/protocols", "/private/etc/rc", "/private/etc/rc.common",
                          "/private/etc/rc.shutdown", "/private/etc/rpc", "/private/etc/services", "/private/etc/shells",
                          "/private/etc/syslog.conf", "/private/etc/ttys"})
        s << item(p);
    // The host's temporary files stay out of the image; this folder is what the /tmp link copied
    // near the end resolves to.
    s << folder("private/tmp", Go);

    // /private/var/at, then run 2.
    s << say("Copying item from /private/var/at", Stop) << same("/private/var/at")
      << item("/private/var/audit") << item("/private/var/backups") << item("/private/var/cron")
      << announced(text("Copying item from /private/var/db"), same("/private/var/db/CodeEquivalenceCandidates"));
    for (const char *p : {"/private/var/db/crls", "/private/var/db/netinfo", "/private/var/db/openldap",
                          "/private/var/db/samba", "/private/var/log", "/private/var/mail", "/private/var/msgs",
                          "/private/var/named/", "/private/var/netboot", "/private/var/root/Library/Preferences",
                          "/private/var/run", "/private/var/rwho", "/private/var/samba", "/private/var/spool",
                          "/private/var/tmp/mds"})
        s << item(p);
    // The running system keeps its swap files in /private/var/vm, so the image gets just the
    // folder and not gigabytes of the host's memory.
    s << folder("private/var/vm", Go) << item("/private/var/xgrid") << item("/private/var/yp");

    s << say("Copying item from /System/Library/ColorSync", Stop) << same("/System/Library/ColorSync")
      << announced(text("Copying item from /System/Library/Components"), same("/System/Library/Components"));

    // Run 4: one text for the whole of CoreServices.
    s << say("Copying item from /System/Library/CoreServices") << coreItem(".disk_label")
      << coreItem(".disk_label.contentDetails") << coreItem("BootX") << coreItem("boot.efi") << coreItem("CharacterSets")
      << copyInto({}, "/System/Library/CoreServices", {QStringLiteral("coreservicesd")})
      << coreItem("CoreTypes.bundle") << coreItem("Encodings") << coreItem("FixupResourceForks")
      << coreItem("Menu Extras", Go) << coreItem("pbs") << coreItem("Resources") << coreItem("SKPlugins")
      << coreItem("SystemVersion.plist") << coreItem("WindowServer");

    // Run 5.
    s << item("/System/Library/Displays")
      << announced(text("Copying item from /System/Library/DTDs"), same("/System/Library/DTDs"), Stop)
      << announced(text("Copying item from /System/Library/Extensions"), same("/System/Library/Extensions"), Stop)
      << item("/System/Library/Filesystems") << item("/System/Library/Fonts") << item("/System/Library/Frameworks", Go)
      << item("/System/Library/Keyboard Layouts") << item("/System/Library/LaunchDaemons")
      << item("/System/Library/OpenSSL") << item("/System/Library/Perl", Go)
      << item("/System/Library/PrivateFrameworks") << item("/System/Library/SystemConfiguration");

    // mkdir has no -p here, so parents must exist or be named first: /Library comes from the
    // earlier copies, and /Applications stands before /Applications/Utilities. The system fills
    // /dev and /Volumes while it runs, so they are made empty. The kernel copied here is the one
    // kextcache reads later.
    s << same("/mach_kernel") << same("/mach")
      << run({"mkdir", "<mp>/.vol", "<mp>/dev", "<mp>/Volumes", "<mp>/Library/StartupItems",
              "<mp>/.HFS+ Private Directory Data", "<mp>/Applications", "<mp>/Applications/Utilities"}, Stop);

    // Reserved items.
    const char *overrides = "/System/Library/Displays/Overrides/DisplayVendorID-610/DisplayProductID-";
    auto display = [&](const char *id, bool stop) {
        return reserved(QByteArray(overrides).append(id).constData(), stop);
    };
    // These rows must follow the host copies, because some land on paths already filled:
    // icudt32l.dat goes into the copied /usr/share/icu, and Store.64 into the copied netinfo
    // database. The chmod works on the bundle itself, before anything is taken from its program
    // folder. On an Intel host the i386 row is skipped, and that folder can come only from the
    // earlier /usr/standalone copy.
    s << say("Copying reserved items to /Applications", Stop)
      << run({"chmod", "-R", "755", "<proddb>"}, Go)
      << run({"cp", "-R", "-p", "<proddb>/NorquilLauncher.app", "<mp>/Applications"}, Go)
      << say("Copying reserved items to /Util", Stop)
      << run({"cp", "-R", "-p", "<proddb>/Util/Startup Disk.app", "<mp>/Util"}, Go)
      << say("Copying reserved items to /Library", Stop)
      << reserved("/Library/Preferences/SystemConfiguration/com.apple.Boot.plist", Stop)
      << say("Copying reserved items to /private/etc") << reserved("/private/etc/rc.cdrom", Stop)
      << say("Copying reserved items to /private/etc") << reserved("/private/etc/rc.launchapp", Stop)
      << reserved("/private/etc/rc.cdrom.postWS", Stop) << reserved("/private/etc/mach_init.d/translated.plist", Stop)
      << reserved("/private/etc/mach_init.d/securityd-installCD.plist", Stop)
      << say("Copying reserved items to /private/var") << reserved("/private/var/db/netinfo/local.nidb/Store.64", Stop)
      << reserved("/private/var/db/netinfo/local.nidb/Index", Go)
      << say("Copying reserved items to /System", Stop) << reserved("/System/Installation", Stop)
      << reserved("/System/Library/Caches", Stop) << reserved("/System/Library/Components/KeyboardViewer.component", Go)
      << say("Copying reserved items to /usr") << reserved("/usr/share/icu/icudt32l.dat", Stop)
      << onHost(reserved("/usr/standalone/i386", Go), BuildStep::Host::PowerPC)
      << say("Copying reserved items to /System") << display("9c5a", Stop) << display("9c56", Go)
      << display("9c57", Stop) << display("9c58", Stop) << display("9c59", Stop) << display("9c60", Stop);

    // On macOS these three are symbolic links into /private, and cp -R copies a link named as its
    // source as a link. The image thus gets the links at its root, while their contents come from
    // the /private rows above.
    s << run({"cp", "-R", "/etc", mp}, Go) << run({"cp", "-R", "/tmp", mp}, Go) << run({"cp", "-R", "/var", mp}, Go);

    // Finish: the kernel extension cache, bless by processor, the program.
    s << say("Finishing DVD Creation")
      << run({"/usr/sbin/kextcache", "-a", "ppc", "-a", "i386", "-k", "-K", "<mp>/mach_kernel", "-L", "-N", "-S", "-m",
              "/tmp/Extensions.mkext", "<mp>/System/Library/Extensions"}, Stop)
      << run({"mv", "-f", "/tmp/Extensions.mkext", "<mp>/System/Library/"}, Go)
      << onHost(run({"/usr/sbin/bless", "--folder", "<mp>/System/Library/CoreServices", "--bootinfo",
                     "<mp>/usr/standalone/ppc/bootx.bootinfo"}, Go), BuildStep::Host::PowerPC)
      << onHost(run({"/usr/sbin/bless", "--folder", "<mp>/System/Library/CoreServices", "--bootefi",
                     "<mp>/System/Library/CoreServices/boot.efi", "--bootinfo",
                     "<mp>/usr/standalone/ppc/bootx.bootinfo"}, Go), BuildStep::Host::Intel)
      << run({"ditto", "-rsrc", "<outer>", "<mp>/Applications/<outerName>"}, Go);
    // The finishing rows read what is already in the image: kextcache needs the kernel and the
    // extensions, and bless needs the CoreServices folder and the boot files. A new row for a
    // kernel extension or boot file belongs before them.
    return s;
}

} // namespace

const StepList &StepsFor104()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rows hold placeholders and no real paths, which lets one list serve any volume
    // name.
    static const StepList steps = build();
    return steps;
}
