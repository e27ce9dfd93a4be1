// The step list of a bootable image for system version 10.5: 75 progress steps and 154
// commands, one row each, in the order they run. Most system items are announced by a text of
// their own ("Copying item from " and the path); some texts are shared or differ from the path.

#include "bootable/BuildStep.h"

namespace {

QString text(const char *t)
{
    return QString::fromUtf8(t);
}

// Turns literals into the name list of a single cp with many sources. Such a row has one exit code
// and one stop test for the whole group, so a stop asked halfway waits until the group is done.
QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromUtf8(n);
    return out;
}

// `cp -R -p /System/Library/CoreServices/<name> <mp>/System/Library/CoreServices`
BuildStep coreBundle(const char *name)
{
    // The destination is the folder and not the item's full path, so CoreServices must already
    // exist in the image. Without it, cp -R would create the bundle's contents under the name
    // CoreServices. The .disk_label copy ahead of the first such row provides the folder. The -p
    // option keeps modes and times.
    return copyInto({"-R", "-p"}, "/System/Library/CoreServices", {QString::fromUtf8(name)});
}

// Source and destination share the path below their prefixes: /private/etc/rc.install is read from
// the reserved folder and written to /private/etc/rc.install on the volume. ditto merges a folder
// into one that is already there, so host files with other names survive. Each of these copies
// carries a stop test, since the caller has no say in it here.
BuildStep reserved(const char *path)
{
    return run({"ditto", "-rsrc", QStringLiteral("<reserved>") + text(path), QStringLiteral("<mp>") + text(path)}, Stop);
}

// The order carries dependencies: the volume is attached before anything is written to it, lists A
// to E copy host items, the kernel extension cache is built from those copies, and the bundle's
// items go on top. Some folders come from the bundle alone. The host's
// /System/Library/LaunchDaemons, for one, is not copied, so the daemons set to start from there
// are those of the reserved folder.
StepList build()
{
    const QString mp = QStringLiteral("<mp>");
    // Kept as a value because the list uses it twice: once after the extension cache is in place,
    // and again after the reserved items have been written into /System. One form serves both
    // processors, naming boot.efi for Intel and bootx.bootinfo for PowerPC, so no host test is
    // needed. bless records the CoreServices folder in the volume's header, so that folder and
    // both boot files must be in the image before either use.
    const BuildStep bless = run({"/usr/sbin/bless", "--folder", "<mp>/System/Library/CoreServices", "--bootefi",
                                 "<mp>/System/Library/CoreServices/boot.efi", "--bootinfo",
                                 "<mp>/usr/standalone/ppc/bootx.bootinfo"}, Stop);
    StepList s;
    // There is no -ov here, so hdiutil refuses to write over an existing file and the image path
    // has to be free beforehand. The size is 4400 megabytes, or 4,613,734,400 bytes, below the 4.7
    // billion of a single-layer DVD. The mode and owner rows run while the volume is still empty,
    // so they settle its root folder and not the later copies. Of the two chown rows the later one
    // decides, leaving root as the owner.
    s << say("Creating Image at destination")
      << run({"/usr/bin/hdiutil", "create", "-quiet", "-layout", "SPUD", "-megabytes", "4400", "-fs", "HFS+",
              "-volname", "<name>", "<image>"}, Stop)
      << attach(true)
      << run({"chmod", "-R", "755", mp}, Go)
      << run({"chown", "-f", "-R", "system", mp}, Go)
      << run({"chown", "-f", "-R", "root", mp}, Go)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop);

    // List A: the root and /Library.
    s << item("/bin") << run({"cp", "-R", "/etc", mp}, Go) << item("/sbin") << item("/Library/Preferences")
      << item("/Library/Graphics") << folder("Library/Keyboard Layouts", Go) << folder("Library/StartupItems");

    // List B: /usr.
    s << item("/usr/bin") << item("/usr/lib") << item("/usr/libexec/airportd")
      << copyInto({"-R"}, "/usr/libexec",
                  names({"ApplicationFirewall", "configureLocalKDC", "cups", "getty", "hidd", "ioupsd", "kextd",
                         "launchproxy", "load_hdi", "oah", "repair_packages", "StartupItemContext", "upsshutdown",
                         "wps"}))
      << item("/usr/sbin") << item("/usr/share/icu") << item("/usr/share/misc/bootblockdata")
      << item("/usr/share/misc/hfsbootdata") << same("/usr/share/sandbox", Go) << item("/usr/share/zoneinfo")
      << item("/usr/standalone");

    // List C: /private/etc.
    for (const char *p : {"/private/etc/authorization", "/private/etc/fstab.hd", "/private/etc/gettytab",
                          "/private/etc/group", "/private/etc/hostconfig", "/private/etc/hosts",
                          "/private/etc/kern_loader.conf"})
        s << item(p);
    // On macOS localtime is a symbolic link into the time zone data. A plain cp without -R follows
    // it, so the image gets the zone's data as a regular file that depends on no link target. The
    // destination is the folder /private/etc, which the rows just above have already created.
    s << announced(text("Copying item from /private/etc/localtime"),
                   copyInto({}, "/private/etc", {QStringLiteral("localtime")}))
      << item("/private/etc/mach_init_per_login_session.d") << item("/private/etc/mach_init_per_user.d")
      << item("/private/etc/master.passwd") << item("/private/etc/notify.conf", Go)
      << announced(text("Copying item from /private/etc/passwd"), same("/private/etc/passwd"), Stop);
    // One row for each file keeps failures apart: a file this system lacks makes its own copy
    // fail, and the list goes on unless the destination is full. The rc.cdrom and rc.install
    // scripts are not taken from the host; they arrive with the reserved items.
    for (const char *p : {"/private/etc/protocols", "/private/etc/rc.common", "/private/etc/rpc",
                          "/private/etc/services", "/private/etc/shells", "/private/etc/syslog.conf",
                          "/private/etc/ttys"})
        s << item(p);
    // /tmp and /var are symbolic links into /private on macOS, and cp -R copies them as links.
    // They may point at nothing for the moment, because the rows of list D write to /private/var
    // by its real path. The host's /private/tmp is left out and made as a folder. In list D the
    // log folder is likewise made first, since a cp with many sources needs an existing directory
    // as its destination.
    s << run({"cp", "-R", "/tmp", mp}, Go) << run({"cp", "-R", "/var", mp}, Go) << folder("private/tmp", Go);

    // List D: /private/var.
    s << announced(text("Copying item from /private/var/agentx"), same("/private/var/agentx"), Stop)
      << item("/private/var/amavis") << item("/private/var/at") << item("/private/var/audit")
      << item("/private/var/backups", Go)
      << announced(text("Copying item from /private/var/db"), same("/private/var/db/CodeEquivalenceCandidates"))
      << same("/private/var/db/crls", Go) << same("/private/var/db/dslocal")
      << same("/private/var/db/dyld/shared_region_roots") << same("/private/var/db/openldap")
      << same("/private/var/db/samba")
      << announced(text("Copying item from /private/var"), same("/private/var/empty", Go))
      << folder("private/var/folders") << folder("private/var/log")
      << copyInto({"-R", "-L"}, "/private/var/log",
                  names({"apache2", "CDIS.custom", "fax", "ipfw.log", "ppp", "sa", "samba", "secure.log", "uucp"}))
      << item("/private/var/mail")
      << announced(text("Copying item from /private/var/msgs"), same("/private/var/msgs"), Stop)
      << item("/private/var/named/") << item("/private/var/netboot") << same("/private/var/root/.forward")
      << announced(text("Copying item from /private/var/root"), same("/private/var/root/Library/.localized"))
      << same("/private/var/root/Library/Preferences") << item("/private/var/rwho") << item("/private/var/samba")
      << item("/private/var/spool")
      << announced(text("Copying item from /private/var/tmp"), same("/private/var/tmp/mds/system", Go))
      << folder("private/var/virusmails", Go)
      << announced(text("Copying item from /private/var"), folder("private/var/vm"))
      << same("/private/var/xgrid") << same("/private/var/yp", Go);

    // List E: /System and the kernel.
    s << announced(text("Copying item from /System/Library/ColorSync"), same("/System/Library/ColorSync/Profiles"), Stop)
      << announced(text("Copying item from /System/Library/Components"),
                   same("/System/Library/Components/AUSpeechSynthesis.component"))
      << same("/System/Library/Components/AudioCodecs.component")
      << same("/System/Library/Components/CoreAudio.component")
      << same("/System/Library/Components/KeyboardViewer.component")
      << announced(text("Copying item from /System/Library/CoreServices"), same("/System/Library/CoreServices/.disk_label"))
      << same("/System/Library/CoreServices/.disk_label.contentDetails") << same("/System/Library/CoreServices/boot.efi")
      << same("/System/Library/CoreServices/Bootx") << coreBundle("Apple80211Agent.app")
      << coreBundle("AppleFileServer.app") << same("/System/Library/CoreServices/backupd")
      << same("/System/Library/CoreServices/backupd.bundle") << coreBundle("CCacheServer.app")
      << copyInto({}, "/System/Library/CoreServices", {QStringLiteral("coreservicesd")})
      << same("/System/Library/CoreServices/CoreTypes.bundle") << same("/System/Library/CoreServices/DefaultDesktop.jpg")
      << coreBundle("DiskImageMounter.app") << same("/System/Library/CoreServices/Encodings")
      << same("/System/Library/CoreServices/FixupResourceForks") << coreBundle("Installer.app")
      << coreBundle("Kerberos.app") << coreBundle("KerberosAgent.app")
      << same("/System/Library/CoreServices/mDNSResponder.bundle")
      << same("/System/Library/CoreServices/Menu Extras/AirPort.menu")
      << same("/System/Library/CoreServices/Menu Extras/TextInput.menu") << coreBundle("NetAuthAgent.app")
      << same("/System/Library/CoreServices/pbs") << same("/System/Library/CoreServices/ReportCrash")
      << same("/System/Library/CoreServices/Resources") << coreBundle("SecurityAgent.app")
      << same("/System/Library/CoreServices/SKPlugins") << same("/System/Library/CoreServices/SystemVersion.plist")
      << item("/System/Library/DirectoryServices/DefaultLocalDB", Go)
      << same("/System/Library/DirectoryServices/Templates") << item("/System/Library/Displays")
      << item("/System/Library/DTDs", Go)
      << announced(text("Copying item from /System/Library/Extensions"), same("/System/Library/Extensions"), Stop)
      << item("/System/Library/Filesystems") << item("/System/Library/Fonts") << item("/System/Library/Frameworks")
      << announced(text("Copying item from /System/Library"),
                   same("/System/Library/KerberosPlugins/KerberosDatabasePlugins"))
      << same("/System/Library/KerberosPlugins/KerberosFrameworkPlugins")
      << announced(text("Copying item from /System/Keyboard Layouts"), same("/System/Library/Keyboard Layouts"))
      << announced(text("Copying item from /System/LaunchAgents"), same("/System/Library/LaunchAgents", Go))
      << announced(text("Copying item from /System/OpenSSL"), same("/System/Library/OpenSSL", Go))
      << same("/System/Library/Perl")
      << announced(text("Copying item from /System/PrivateFrameworks"), same("/System/Library/PrivateFrameworks"))
      << announced(text("Copying item from /System/ScreenReader"), same("/System/Library/ScreenReader"))
      << same("/System/Library/ScriptingDefinitions") << same("/System/Library/Sounds")
      << announced(text("Copying item from /System/SystemConfiguration"), same("/System/Library/SystemConfiguration"), Stop)
      << same("/System/Library/UserEventPlugins/AirPortUserAgent.plugin") << same("/mach_kernel");

    // Folders at the root, the kernel extension cache, bless.
    s << run({"mkdir", "<mp>/.vol", "<mp>/dev", "<mp>/Volumes", "<mp>/Applications"}, Go)
      << say("Finishing DVD Creation", Stop)
      << run({"/usr/sbin/kextcache", "-a", "ppc", "-a", "i386", "-k", "-K", "<mp>/mach_kernel", "-L", "-N", "-S", "-m",
              "/tmp/Extensions.mkext", "<mp>/System/Library/Extensions"}, Stop)
      << run({"mv", "-f", "/tmp/Extensions.mkext", "<mp>/System/Library/"}, Go)
      << bless;

    // Reserved items.
    s << say("Copying reserved items to /Applications", Stop)
      << run({"chmod", "-R", "755", "<proddb>"}, Go)
      << run({"chown", "-R", "system", "<reserved>/private/etc"}, Go)
      << run({"chown", "-R", "root", "<reserved>/private/etc"}, Go)
      << run({"chgrp", "-R", "wheel", "<reserved>/private/etc"}, Go)
      << say("Copying reserved items to /Util", Stop)
      << run({"ditto", "-rsrc", "<proddb>/Util/Startup Disk.app", "<mp>/Util/Startup Disk.app"}, Go)
      << say("Copying reserved items to /Library", Stop)
      << reserved("/Library/Preferences/SystemConfiguration/autodiskmount.plist")
      << say("Copying reserved items to /private/var") << reserved("/private/var/run")
      << say("Copying reserved items to /private/etc") << reserved("/private/etc/rc.cdrom")
      << reserved("/private/etc/rc.cdrom.local") << reserved("/private/etc/rc.install")
      << say("Copying reserved items to /System") << reserved("/System/Installation")
      << reserved("/System/Library/Caches") << reserved("/System/Library/LaunchDaemons")
      << reserved("/System/Library/StartupItems");

    // Bless again, the program, ownership again.
    s << bless
      << run({"ditto", "-rsrc", "<outer>", "<mp>/Applications/<outerName>"}, Go)
      << run({"chown", "-f", "-R", "system", mp}, Stop)
      << run({"chown", "-f", "-R", "root", mp}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop);
    // Ownership is set last because ditto keeps the owners of what it copies, and the program's
    // own folder may belong to an ordinary user. A row that adds files after these three would
    // bring its source's owners into the image. The earlier chown and chgrp rows on the reserved
    // /private/etc change the bundle itself, before its files are copied.
    return s;
}

} // namespace

const StepList &StepsFor105()
{
    // The list is built once, on the first call, and lives until the program ends, so callers can
    // hold the reference. The interpreter expands copies of the rows' commands and takes the list
    // as const, so a second build starts from the same placeholders.
    static const StepList steps = build();
    return steps;
}
