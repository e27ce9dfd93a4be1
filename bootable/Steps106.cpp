// The step list of a bootable image for system version 10.6: 15 progress steps and 179 commands,
// one row each, in the order they run.

#include "bootable/BuildStep.h"

namespace {

// Turns a brace list of literals into the QStringList that copyInto() takes, in the order given.
// It sits in the unnamed namespace, as build() does, so the functions of the same names in
// Steps107.cpp do not clash with it at link time.
QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    // fromUtf8 copies the bytes, so the result does not depend on the array behind the braces,
    // which ends with the calling expression.
    for (const char *n : list)
        out << QString::fromUtf8(n);
    return out;
}

// `cp -R -p /System/Library/<from>/<name> <mp>/System/Library/<from>`
BuildStep bundleInto(const char *from, const char *name, bool stop = Stop)
{
    // `from` is a folder below /System/Library without a slash at either end, because the slashes
    // are added here. bundleInto("CoreServices", "Installer.app") gives the source
    // /System/Library/CoreServices/Installer.app and the target <mp>/System/Library/CoreServices.
    const QString dir = QStringLiteral("/System/Library/") + QString::fromUtf8(from);
    // The target is the folder, not the bundle: cp -R puts the bundle inside a folder that exists,
    // but with nothing there yet the copy itself takes the folder's name. Each argument is its own
    // list element, so the blank in "Input Methods" stays part of one path.
    return run({QStringLiteral("cp"), QStringLiteral("-R"), QStringLiteral("-p"), dir + QLatin1Char('/') + QString::fromUtf8(name),
                QStringLiteral("<mp>") + dir},
               stop);
}

// Only describes the work: the helpers return rows, and the commands start when RunSteps() in
// ThreadBootableTool.cpp hands the list to StepInterpreter. The order matters. Attaching comes
// before the rows that write to the volume, the system items before the extension caches and bless
// that read them, and the closing ownership rows after the last copy. Before the first command
// RunSteps() also collects paths from the list with ReservedSources() and refuses the build if one
// of them does not exist.
StepList build()
{
    // Stays literal text in the list. The real image path, volume name and mount point belong to
    // the BuildTerms that RunSteps() makes for one build, which is why the same rows can serve
    // later builds with other names.
    const QString mp = QStringLiteral("<mp>");
    // The image gets a fixed size of 4400 megabytes, which limits what can be added to the lists
    // below. For a failed command, RunSteps() supplies a check that treats the volume as full when
    // fewer than 1024 * 1024 = 1,048,576 bytes are free. The chown and chgrp rows here act on the
    // new volume before anything is copied, so they cannot cover the copied files; the same pair
    // is repeated at the end for those.
    StepList s;
    // Create and attach the image, make the volume root's.
    s << say("Creating Image at destination")
      << run({"/usr/bin/hdiutil", "create", "-quiet", "-layout", "SPUD", "-megabytes", "4400", "-fs", "HFS+",
              "-volname", "<name>", "<image>"}, Stop)
      << attach(true)
      << run({"chown", "-f", "-R", "root", mp}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop);

    // From here the running system is the source, and same() takes one absolute path that is also
    // the item's place on the volume. The announcement stands before its copies, so the progress
    // text names what is about to be copied.
    s << say("Copying item to mounted image from /bin") << same("/bin")
      << say("Copying item to mounted image from /sbin") << same("/sbin");

    // List A
    s << say("Copying item to mounted image from /Library")
      << same("/Library/Fonts") << same("/Library/Preferences")
      << folder("Library/Application Support") << folder("Library/Documentation") << folder("Library/Graphics")
      << folder("Library/Keyboard Layouts") << folder("Library/LaunchAgents") << folder("Library/Receipts")
      << folder("Library/StartupItems", Go);

    // List B
    s << say("Copying item to mounted image from /usr")
      << same("/usr/bin") << same("/usr/lib") << same("/usr/libexec/airportd")
      << copyInto({"-R"}, "/usr/libexec",
                  names({"ApplicationFirewall", "authopen", "autofsd", "automountd", "bootlog", "bootpd", "changeip",
                         "chkpasswd", "chum", "comsat", "configd", "configureLocalKDC", "cups", "dirhelper", "emacs",
                         "fingerd", "getNAME", "getty", "gnurmt", "hidd", "ifcstart", "ioupsd", "java_home", "kdumpd",
                         "kextd", "kuncd", "launchdadd", "launchproxy", "locate.bigram", "locate.code",
                         "locate.concatdb", "locate.mklocatedb", "locate.updatedb", "locationd", "makekey",
                         "makewhatis", "makewhatis.local", "mcxalr", "migcom", "migrateLocalKDC", "MiniTerm.app",
                         "mount_url", "ntalkd", "ntpd-wrapper", "oah", "path_helper", "pilotfish", "PlistBuddy",
                         "repair_packages", "rexecd", "rlogind", "rpc.rquotad", "rpc.yppasswdd", "rshd", "sandboxd",
                         "security_authtrampoline", "security-checksystem", "service_helper", "ssh-keysign",
                         "sshd-keygen-wrapper", "stackshot", "StartupItemContext", "statsCollector", "taskgated",
                         "tcpd", "telnetd", "tftpd", "upsshutdown", "UserEventAgent", "vfontedpr", "vndevice",
                         "warmd", "warmd_agent", "wps", "ypserv"}))
      << same("/usr/sbin") << same("/usr/share/icu") << same("/usr/share/germantok") << same("/usr/share/langid")
      << same("/usr/share/mecab") << same("/usr/share/sandbox") << same("/usr/share/terminfo")
      << same("/usr/share/misc/bootblockdata") << same("/usr/share/misc/hfsbootdata")
      << same("/usr/share/zoneinfo") << same("/usr/standalone");

    // List C
    s << say("Copying item to mounted image from /private/etc");
    // The prefix ends in a slash and the items have none in front, so "newsyslog.d/kerberos.conf"
    // becomes /private/etc/newsyslog.d/kerberos.conf. The QByteArray is a temporary: its
    // constData() pointer is valid only until the end of the statement, so the call to same() has
    // to stay in the same expression.
    for (const char *item : {"asl.conf", "authorization", "fstab.hd", "gettytab", "group", "hostconfig", "hosts",
                             "kern_loader.conf", "localtime", "mach_init_per_login_session.d", "mach_init_per_user.d",
                             "master.passwd", "newsyslog.d/kerberos.conf", "notify.conf", "passwd", "protocols",
                             "rc.common", "rpc", "services", "shells", "syslog.conf", "ttys"})
        s << same(QByteArray("/private/etc/").append(item).constData());
    // Paths given to folder() have no leading slash, unlike those given to same(). The temporary
    // folder is set up apart from the copied items. At the end of list D, cp -R copies /etc, /tmp
    // and /var; on macOS these are symbolic links into /private, and cp -R copies a link as a
    // link, so they lead to the folders filled by lists C and D.
    s << folder("private/tmp");

    // List D
    s << say("Copying item to mounted image from /private/var", Stop)
      << same("/private/var/agentx") << same("/private/var/amavis") << same("/private/var/at")
      << same("/private/var/audit") << same("/private/var/backups") << same("/private/var/db/BootCache.data")
      << same("/private/var/db/BootCache.playlist") << same("/private/var/db/CodeEquivalenceCandidates")
      << same("/private/var/db/crls") << same("/private/var/db/dslocal")
      << same("/private/var/db/dyld/shared_region_roots") << same("/private/var/db/launchd.db")
      << same("/private/var/db/lockdown") << same("/private/var/db/QuickTimePlayerVersion.plist")
      << same("/private/var/db/RosettaVersion.plist") << same("/private/var/db/openldap")
      << same("/private/var/db/samba") << same("/private/var/empty") << folder("private/var/folders")
      << same("/private/var/lib") << folder("private/var/log")
      << copyInto({"-R"}, "/private/var/log",
                  names({"apache2", "CDIS.custom", "asl", "DiagnosticMessages", "fax", "ipfw.log", "kernel.log", "ppp",
                         "sa", "samba", "secure.log", "securityproxy", "system.log", "uucp"}))
      << same("/private/var/mail") << same("/private/var/msgs") << same("/private/var/named/")
      << same("/private/var/netboot") << same("/private/var/root/Library/Preferences")
      << folder("private/var/run", Go) << same("/private/var/rwho") << same("/private/var/samba")
      << same("/private/var/spool") << folder("private/var/tmp") << folder("private/var/virusmails", Go)
      << folder("private/var/vm") << same("/private/var/xgrid") << same("/private/var/yp")
      << run({"cp", "-R", "/etc", mp}, Go) << run({"cp", "-R", "/tmp", mp}, Go) << run({"cp", "-R", "/var", mp}, Go);

    // List E
    s << say("Copying item to mounted image from /System", Stop)
      << same("/System/Library/Caches/com.apple.kext.caches/Startup/Extensions.mkext")
      << folder("System/Library/Caches/com.apple.bootstamps") << same("/System/Library/ColorSync/Profiles")
      << same("/System/Library/Components/AUSpeechSynthesis.component")
      << same("/System/Library/Components/AudioCodecs.component")
      << same("/System/Library/Components/CoreAudio.component") << same("/System/Library/CoreServices/.disk_label")
      << same("/System/Library/CoreServices/.disk_label.contentDetails")
      << same("/System/Library/CoreServices/boot.efi") << bundleInto("CoreServices", "Apple80211Agent.app")
      << bundleInto("CoreServices", "AppleFileServer.app") << same("/System/Library/CoreServices/backupd")
      << same("/System/Library/CoreServices/backupd.bundle") << bundleInto("CoreServices", "CCacheServer.app")
      << run({"cp", "/System/Library/CoreServices/coreservicesd", "<mp>/System/Library/CoreServices"}, Stop)
      << same("/System/Library/CoreServices/CoreTypes.bundle")
      << same("/System/Library/CoreServices/DefaultDesktop.jpg") << bundleInto("CoreServices", "DiskImageMounter.app")
      << same("/System/Library/CoreServices/Encodings") << same("/System/Library/CoreServices/FixupResourceForks")
      << bundleInto("CoreServices", "Installer.app") << bundleInto("CoreServices", "KerberosAgent.app")
      << same("/System/Library/CoreServices/mDNSResponder.bundle")
      << same("/System/Library/CoreServices/KernelEventAgent.bundle")
      << same("/System/Library/CoreServices/Menu Extras/AirPort.menu")
      << same("/System/Library/CoreServices/Menu Extras/TextInput.menu") << bundleInto("CoreServices", "NetAuthAgent.app")
      << same("/System/Library/CoreServices/pbs") << same("/System/Library/CoreServices/ReportCrash")
      << same("/System/Library/CoreServices/Resources") << bundleInto("CoreServices", "SecurityAgent.app")
      << same("/System/Library/CoreServices/SecurityAgentPlugins") << same("/System/Library/CoreServices/SKPlugins")
      << same("/System/Library/CoreServices/SystemVersion.plist") << bundleInto("CoreServices", "VoiceOver.app")
      << same("/System/Library/DirectoryServices") << same("/System/Library/Displays") << same("/System/Library/DTDs")
      << same("/System/Library/Extensions") << same("/System/Library/Filesystems") << same("/System/Library/Fonts")
      << same("/System/Library/Frameworks") << bundleInto("Input Methods", "KoreanIM.app")
      << bundleInto("Input Methods", "Kotoeri.app") << bundleInto("Input Methods", "SCIM.app")
      << bundleInto("Input Methods", "TCIM.app")
      << same("/System/Library/KerberosPlugins/KerberosDatabasePlugins", Go)
      << same("/System/Library/KerberosPlugins/KerberosFrameworkPlugins") << same("/System/Library/Keyboard Layouts")
      << same("/System/Library/LaunchAgents", Go) << same("/System/Library/OpenSSL")
      << same("/System/Library/Perl/5.10.0") << same("/System/Library/PreferencePanes/ParentalControls.prefPane")
      << same("/System/Library/Printers/Libraries") << same("/System/Library/PrivateFrameworks")
      << same("/System/Library/Sandbox") << same("/System/Library/ScreenReader")
      << same("/System/Library/ScriptingDefinitions") << same("/System/Library/Speech")
      << folder("System/Library/StartupItems") << same("/System/Library/SystemConfiguration")
      << same("/System/Library/UserEventPlugins/AirPortUserAgent.plugin")
      << same("/System/Library/UserEventPlugins/ParentalControlsUEAPlugin.plugin")
      << same("/System/Library/UserEventPlugins/SCMonitor.plugin") << same("/mach_kernel")
      << run({"mkdir", "<mp>/.vol", "<mp>/dev", "<mp>/Volumes", "<mp>/Applications", "<mp>/Applications/Utilities"}, Stop);

    // First kernel extension cache and bless.
    const BuildStep bless = run({"/usr/sbin/bless", "--folder", "<mp>/System/Library/CoreServices", "--bootefi",
                                 "<mp>/System/Library/CoreServices/boot.efi", "--bootinfo",
                                 "<mp>/usr/standalone/ppc/bootx.bootinfo"}, Go);
    // kextcache reads the kernel and the extensions that list E put on the volume, so it cannot
    // move ahead of that list. It writes to /tmp on the running system, and the mv row then brings
    // that file to the volume; the two rows belong together. bless names boot.efi, from list E,
    // and bootx.bootinfo, from the /usr/standalone copy in list B.
    s << say("Finishing DVD Creation")
      << run({"/usr/sbin/kextcache", "-a", "ppc", "-a", "i386", "-k", "-K", "<mp>/mach_kernel", "-L", "-N", "-S", "-m",
              "/tmp/Extensions.mkext", "<mp>/System/Library/Extensions"}, Stop)
      << run({"mv", "-f", "/tmp/Extensions.mkext", "<mp>/System/Library/"}, Stop)
      << bless;

    // Reserved items.
    s << say("Copying reserved items to /Applications", Stop)
      << run({"chmod", "-R", "755", "<proddb>"}, Go)
      << run({"chown", "-R", "root", "<reserved>/private/etc"}, Go)
      << run({"chgrp", "-R", "wheel", "<reserved>/private/etc"}, Go)
      << say("Copying reserved items to /Util", Stop)
      << run({"cp", "-R", "-p", "<proddb>/Util/Startup Disk.app", "<mp>/Util"}, Go)
      << say("Copying reserved items to /Library", Stop)
      << run({"ditto", "-rsrc", "<reserved>/Library/Preferences/SystemConfiguration/autodiskmount.plist",
              "<mp>/Library/Preferences/SystemConfiguration/autodiskmount.plist"}, Stop)
      << say("Copying reserved items to /private/etc");
    // The same path is appended to both roots: <reserved>/private/etc/rc.install goes to
    // <mp>/private/etc/rc.install. The chown and chgrp rows above act on the source folder, so
    // they come before these copies.
    for (const char *item : {"/private/etc/rc.cdrom", "/private/etc/rc.cdrom.local", "/private/etc/rc.install"})
        s << run({"ditto", "-rsrc", QStringLiteral("<reserved>") + QLatin1String(item), mp + QLatin1String(item)}, Stop);
    // The launch daemons come from the reserved files, while list E takes only the launch agents
    // from the running system. The second cache is written to the path where list E placed the
    // running system's Extensions.mkext, so it has to come later or the copy would replace it.
    // Among the closing rows the second chown decides the owner: each file ends as root's,
    // whatever the row before it set.
    s << say("Copying reserved items to /private/var")
      << run({"ditto", "-rsrc", "<reserved>/private/var/db/BootCache.playlist32", "<mp>/private/var/db/BootCache.playlist32"}, Stop)
      << say("Copying reserved items to /System")
      << run({"ditto", "-rsrc", "<reserved>/System/Installation", "<mp>/System/Installation"}, Stop)
      << run({"ditto", "-rsrc", "<reserved>/System/Library/LaunchDaemons", "<mp>/System/Library/LaunchDaemons"}, Stop);

    // Second kernel extension cache, the program, bless again, ownership again.
    s << run({"/usr/sbin/kextcache", "-F", "-u", mp}, Stop)
      << run({"kextcache", "-a", "i386", "-a", "x86_64", "-l", "-n", "-mkext2",
              "<mp>/System/Library/Caches/com.apple.kext.caches/Startup/Extensions.mkext", "-volume-root", mp,
              "<mp>/System/Library/Extensions"}, Stop)
      << run({"ditto", "-rsrc", "<outer>", "<mp>/Applications/<outerName>"}, Go)
      << bless
      << run({"chown", "-f", "-R", "system", mp}, Stop)
      << run({"chown", "-f", "-R", "root", mp}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop);
    return s;
}

} // namespace

// The reference stays valid until the program ends, so a caller may keep it for the length of a
// build. The list is const and shared, and what differs between builds has to come in through the
// placeholders.
const StepList &StepsFor106()
{
    // Built on the first call only. C++ guards the initialization of a local static, so two
    // threads that arrive together still get one finished list.
    static const StepList steps = build();
    return steps;
}
