// The step list of a bootable image for system version 10.7: 103 progress steps and 250
// commands, one row each, in the order they run. The system items come in 93 groups, each
// announced by "Copying item to mounted image from " and its label.

#include "bootable/BuildStep.h"

namespace {

QString text(const char *t)
{
    return QString::fromUtf8(t);
}

// The label is display text and nothing checks it against the copied paths. The default is Go,
// while single() and mkdirAt() default to Stop, so a caller who wants Stop on an announcement has
// to pass it.
BuildStep group(const char *label, bool stop = Go)
{
    return say(QByteArray("Copying item to mounted image from ").append(label).constData(), stop);
}

// A group whose label is its only item.
StepList single(const char *path, bool stop = Stop)
{
    // Yields two rows, the announcement and the copy. `stop` reaches the copy alone; the
    // announcement keeps the default Go of group().
    return {group(path), same(path, stop)};
}

// Items of a group, relative to the label.
StepList under(const char *label, std::initializer_list<const char *> items, bool textStop = Go)
{
    // `textStop` applies to the announcement only, and the items take the default of same().
    // under("/usr/share/misc", {"bootblockdata", "hfsbootdata"}) gives three rows: one text, then
    // the copies of /usr/share/misc/bootblockdata and /usr/share/misc/hfsbootdata. An empty list
    // would leave just the text.
    StepList s{group(label, textStop)};
    // The slash is added here, so a label must not end in one. An item may be a deeper path:
    // "dyld/shared_region_roots" under /private/var/db works the same way.
    for (const char *i : items)
        s << same(QByteArray(label).append('/').append(i).constData());
    return s;
}

BuildStep mkdirAt(const char *path, bool stop = Stop)
{
    // Without -p, mkdir fails when the parent is missing or the folder is already there. Rows that
    // make a parent therefore have to stand before those of its children, and a path that an
    // earlier row has copied cannot be made again.
    return run({"mkdir", QStringLiteral("<mp>") + text(path)}, stop);
}

BuildStep reserved(const char *path, bool stop = Stop)
{
    // One path serves below both roots, so a reserved file must lie in the program's folder
    // exactly where it belongs on the volume: reserved("/private/etc/rc.cdrom") copies
    // <reserved>/private/etc/rc.cdrom to <mp>/private/etc/rc.cdrom.
    return run({"ditto", "-rsrc", QStringLiteral("<reserved>") + text(path), QStringLiteral("<mp>") + text(path)}, stop);
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QString::fromUtf8(n);
    return out;
}

// The system items, groups 1 to 93.
StepList systemItems()
{
    // The rows made here assume an attached volume; build() appends them after its attach row. A
    // group lasts until the next announcement, so a row without its own text runs under the label
    // before it.
    const QString mp = QStringLiteral("<mp>");
    StepList s;
    // autodiskmount.plist is copied here from the running system and again from the reserved files
    // in build(). The later copy is the one that stays, so the reserved rows must remain behind
    // this list.
    s << group("/bin") << echoed(same("/bin")) << single("/sbin") << single("/Library/Fonts")
      << single("/Library/ColorSync")
      << under("/Library/Preferences", {"com.apple.airport.opproam.plist", "com.apple.P2PSupervisor.plist",
                                        "SystemConfiguration/autodiskmount.plist",
                                        "SystemConfiguration/com.apple.Boot.plist"})
      << single("/Library/Scripts/VoiceOver/Time Of Day.applescript")
      << single("/Library/Scripts/VoiceOver/Unread Message Count.applescript")
      << single("/Library/Scripts/VoiceOver/VoiceOver Screenshot To Mail.applescript");
    // /Library/Logs stands before /Library/Logs/DiagnosticReports because mkdirAt() does not make
    // parents.
    for (const char *f : {"/Library/Application Support", "/Library/Logs", "/Library/Logs/DiagnosticReports",
                          "/Library/Documentation"})
        s << group(f) << mkdirAt(f);
    // One announcement covers this whole row of folders, down to StartupItems. Security comes
    // before Security/SecurityAgentPlugins for the same reason as the logs above.
    s << group("/Library/Graphics") << mkdirAt("/Library/Graphics") << mkdirAt("/Library/Keyboard Layouts")
      << mkdirAt("/Library/LaunchAgents") << mkdirAt("/Library/Receipts") << mkdirAt("/Library/Keychains")
      << mkdirAt("/Library/Security") << mkdirAt("/Library/Security/SecurityAgentPlugins")
      << mkdirAt("/Library/StartupItems", Go);
    for (const char *a : {"/Library/Audio/MIDI Configurations", "/Library/Audio/MIDI Devices",
                          "/Library/Audio/MIDI Drivers", "/Library/Audio/MIDI Patch Names", "/Library/Audio/Plug-Ins",
                          "/Library/Audio/Sounds"})
        s << item(a);
    // /usr/bin and /usr/lib are named as whole folders, but /usr/libexec is taken by name. A tool
    // from there that the image needs has to be added to this list, or it does not reach the
    // volume.
    s << single("/usr/bin") << single("/usr/lib")
      << group("/usr/libexec") << same("/usr/libexec/airportd")
      << copyInto({"-R"}, "/usr/libexec",
                  names({"checkLocalKDC", "corestoraged", "ftp-proxy", "opendirectoryd", "rtspproxy", "serial",
                         "xpchelper", "xpcproxy", "ApplicationFirewall", "authopen", "autofsd", "automountd",
                         "bootlog", "bootpd", "changeip", "chkpasswd", "chum", "comsat", "configd",
                         "configureLocalKDC", "cups", "dirhelper", "emacs", "fingerd", "getNAME", "getty", "gnurmt",
                         "hidd", "ifcstart", "ioupsd", "java_home", "kdumpd", "kextd", "kuncd", "launchdadd",
                         "launchproxy", "locate.bigram", "locate.code", "locate.concatdb", "locate.mklocatedb",
                         "locate.updatedb", "locationd", "makekey", "makewhatis", "makewhatis.local", "mcxalr",
                         "migcom", "migrateLocalKDC", "MiniTerm.app", "mount_url", "ntalkd", "ntpd-wrapper", "oah",
                         "path_helper", "pilotfish", "PlistBuddy", "repair_packages", "rexecd", "rlogind",
                         "rpc.rquotad", "rpc.yppasswdd", "rshd", "sandboxd", "security_authtrampoline",
                         "security-checksystem", "service_helper", "ssh-keysign", "sshd-keygen-wrapper", "stackshot",
                         "StartupItemContext", "statsCollector", "taskgated", "tcpd", "telnetd", "tftpd",
                         "upsshutdown", "UserEventAgent", "vfontedpr", "vndevice", "warmd", "warmd_agent", "wps",
                         "ypserv"}));
    // Each path becomes an announcement and a copy, so these ten paths add twenty rows. Of
    // /usr/share only the named parts are taken.
    for (const char *p : {"/usr/sbin", "/usr/share/icu", "/usr/share/germantok", "/usr/share/groff/1.19.2/font/devascii",
                          "/usr/share/groff/1.19.2/tmac", "/usr/share/groff/site-tmac/mdoc.local", "/usr/share/langid",
                          "/usr/share/mecab", "/usr/share/sandbox", "/usr/share/terminfo"})
        s << single(p);
    s << under("/usr/share/misc", {"bootblockdata", "hfsbootdata"}) << single("/usr/share/zoneinfo")
      << under("/usr/share/man", {"man1", "man5", "man8"}) << single("/usr/standalone");

    // resolv.conf is copied with cp -R instead of under(): on macOS it is commonly a symbolic link
    // into var/run, and cp -R copies the link, not the file behind it. Its target is the folder
    // that the rows before it have filled.
    s << under("/private/etc", {"asl.conf", "authorization", "fstab.hd", "gettytab", "group", "hostconfig", "hosts",
                                "kern_loader.conf", "localtime", "mach_init_per_login_session.d",
                                "mach_init_per_user.d", "mach_init.d", "master.passwd", "newsyslog.d/wifi.conf",
                                "moduli", "wifi.conf", "notify.conf", "passwd", "pam.d", "pf.os", "protocols",
                                "rc.common", "rc.imaging"})
      << run({"cp", "-R", "/private/etc/resolv.conf", "<mp>/private/etc"}, Stop);
    // These rows continue the /private/etc group without a new announcement.
    for (const char *e : {"rpc", "services", "ssh_config", "shells", "sshd_config", "syslog.conf", "ttys"})
        s << same(QByteArray("/private/etc/").append(e).constData());
    // Makes a new, empty folder, so nothing from the running system's temporary files goes along.
    s << mkdirAt("/private/tmp");

    for (const char *p : {"/private/var/agentx", "/private/var/amavis", "/private/var/at", "/private/var/audit",
                          "/private/var/backups"})
        s << single(p);
    s << under("/private/var/db", {"BootCache.data", "BootCache.playlist", "CodeEquivalenceCandidates", "crls",
                                   "dslocal", "dyld/shared_region_roots", "launchd.db", "lockdown",
                                   "QuickTimePlayerVersion.plist", "RosettaVersion.plist", "openldap", "samba"})
      << single("/private/var/empty") << mkdirAt("/private/var/folders")
      << under("/private/var/jabberd", {"ChatHome"}) << single("/private/var/lib");

    // The folder is made first because the logs are copied into it. They are chosen by name, so
    // other logs of the running system stay out of the image.
    s << group("/private/var/log") << mkdirAt("/private/var/log")
      << copyInto({"-R"}, "/private/var/log",
                  names({"apache2", "CDIS.custom", "asl", "devicemgr", "DiagnosticMessages", "fax", "ipfw.log",
                         "kernel.log", "performance", "ppp", "sa", "samba", "emond", "secure.log", "securityproxy",
                         "system.log", "uucp"}));
    // same() is used here, not single(), so no text is added and the progress still shows
    // /private/var/log during these copies.
    for (const char *p : {"/private/var/mail", "/private/var/msgs", "/private/var/named", "/private/var/netboot",
                          "/private/var/pgsql_socket", "/private/var/root/Library/Preferences/.GlobalPreferences.plist",
                          "/private/var/root/Library/Preferences/com.apple.stackshot.plist", "/private/var/rpc/ncalrpc",
                          "/private/var/rpc/ncacn_np"})
        s << same(p);
    // run, tmp, virusmails and vm are made empty instead of copied. The last three rows copy /etc,
    // /tmp and /var, which on macOS are symbolic links into /private; cp -R keeps them as links,
    // so on the volume they lead to the folders made above.
    s << mkdirAt("/private/var/run", Go) << same("/private/var/rwho") << same("/private/var/samba")
      << same("/private/var/spool") << mkdirAt("/private/var/tmp") << mkdirAt("/private/var/virusmails", Go)
      << mkdirAt("/private/var/vm") << same("/private/var/xgrid") << same("/private/var/yp")
      << run({"cp", "-R", "/etc", mp}, Go) << run({"cp", "-R", "/tmp", mp}, Go) << run({"cp", "-R", "/var", mp}, Go);

    // The kernelcache copied here is written again by the last command of build(), at the same
    // path. The copies below Caches also create the parent that mkdirAt() needs for
    // com.apple.bootstamps.
    s << group("/System/Library/Accessibility", Stop) << same("/System/Library/Accessibility")
      << under("/System/Library/Caches", {"com.apple.kext.caches/Startup/kernelcache", "com.apple.kext.caches/Directories"}, Stop)
      << mkdirAt("/System/Library/Caches/com.apple.bootstamps")
      << under("/System/Library/ColorSync", {"Profiles"}, Stop)
      << under("/System/Library/Components", {"AUSpeechSynthesis.component", "AudioCodecs.component", "CoreAudio.component"});

    // CoreServices: most by ditto; k1 bundles by cp -R -p into the folder, k2 to its own path, k3 plain cp.
    const QString cs = QStringLiteral("/System/Library/CoreServices");
    // The target is the CoreServices folder, so k1("Installer.app") ends up as
    // <mp>/System/Library/CoreServices/Installer.app as long as that folder exists. The d() rows
    // for .disk_label, its contentDetails and boot.efi come first and put files there.
    auto k1 = [&](const char *n) { return run({"cp", "-R", "-p", cs + QLatin1Char('/') + text(n), mp + cs}, Stop); };
    auto d = [&](const char *n) { return same(QByteArray("/System/Library/CoreServices/").append(n).constData()); };
    // CCacheServer.app names its full path as the target. With nothing there yet, cp -R gives the
    // copy that name; if the bundle were already there, a second one would land inside it.
    s << group("/System/Library/CoreServices") << d(".disk_label") << d(".disk_label.contentDetails") << d("boot.efi")
      << k1("Apple80211Agent.app") << k1("AppleFileServer.app") << d("backupd") << d("backupd.bundle")
      << d("com.apple.recovery.boot/PlatformSupport.plist") << d("CoreLocationAgent.app")
      << run({"cp", "-R", "-p", cs + QStringLiteral("/CCacheServer.app"), mp + cs + QStringLiteral("/CCacheServer.app")}, Stop)
      << run({"cp", cs + QStringLiteral("/coreservicesd"), mp + cs}, Stop) << d("CoreTypes.bundle")
      << d("DefaultDesktop.jpg") << k1("DiskImageMounter.app") << d("DMProxy") << d("Encodings")
      << d("FixupResourceForks") << k1("Installer.app") << k1("KerberosAgent.app")
      << d("InstallerStatusNotifications.bundle") << d("KernelEventAgent.bundle") << d("mDNSResponder.bundle")
      << d("Menu Extras/AirPort.menu") << d("Menu Extras/TextInput.menu") << k1("NetAuthAgent.app") << d("pbs")
      << d("powerd.bundle") << d("RemoteManagement") << d("ReportCrash") << d("Resources") << k1("SecurityAgent.app")
      << d("SecurityAgentPlugins") << d("SKPlugins") << d("SystemVersion.plist") << k1("VoiceOver.app");

    s << single("/System/Library/DirectoryServices") << single("/System/Library/Displays")
      << under("/System/Library/DTDs", {"CoreData.dtd", "KeyboardLayout.dtd", "PropertyList.dtd", "SplicedFont.dtd"});
    // Extensions has to be on the volume before the kextcache commands in build(), which read it
    // from there.
    for (const char *p : {"/System/Library/Extensions", "/System/Library/Filesystems", "/System/Library/Filters",
                          "/System/Library/Fonts", "/System/Library/Frameworks"})
        s << single(p);

    const QString im = QStringLiteral("/System/Library/Input Methods");
    auto intoIm = [&](const char *n) { return run({"cp", "-R", "-p", im + QLatin1Char('/') + text(n), mp + im}, Stop); };
    // The labels name paths below Contents, while the bundles come from Input Methods itself, so
    // they cannot be used to find the source. The Kotoeri group also carries SCIMReduced.app and
    // TCIMReduced.app.
    s << group("/System/Library/Input Methods/Contents") << intoIm("Contents")
      << group("/System/Library/Input Methods/Contents/KoreanIM") << same("/System/Library/Input Methods/KoreanIM.app")
      << group("/System/Library/Input Methods/Contents/Kotoeri") << intoIm("Kotoeri.app") << intoIm("SCIMReduced.app")
      << intoIm("TCIMReduced.app")
      << group("/System/Library/Input Methods/Contents/SCIM") << intoIm("SCIM.app")
      << group("/System/Library/Input Methods/Contents/TCIM") << intoIm("TCIM.app");

    s << group("/System/Library/KerberosPlugins") << same("/System/Library/KerberosPlugins/KerberosDatabasePlugins", Go)
      << same("/System/Library/KerberosPlugins/KerberosFrameworkPlugins");
    // The launch agents are the running system's own. The launch daemons are absent from this list
    // because build() takes them from the reserved files.
    for (const char *p : {"/System/Library/Keyboard Layouts", "/System/Library/Keychains", "/System/Library/LaunchAgents",
                          "/System/Library/OpenSSL", "/System/Library/Perl/5.10", "/System/Library/Perl/5.12",
                          "/System/Library/Perl/Extras"})
        s << single(p);
    s << under("/System/Library/PreferencePanes", {"ParentalControls.prefPane"})
      << under("/System/Library/Printers", {"Libraries"});
    for (const char *p : {"/System/Library/PrivateFrameworks", "/System/Library/QuickLook", "/System/Library/Sandbox",
                          "/System/Library/ScreenReader", "/System/Library/ScriptingDefinitions",
                          "/System/Library/ServerSetup", "/System/Library/Speech/Synthesizers"})
        s << single(p);
    // Each voice is passed as a list of one, so the same text is announced five times, once before
    // each copy.
    for (const char *v : {"Fred.SpeechVoice", "KyokoCompact.SpeechVoice", "Ting-TingCompact.SpeechVoice",
                          "VirginieCompact.SpeechVoice", "YannickCompact.SpeechVoice"})
        s << under("/System/Library/Speech/Voices", {v});
    s << group("/System/Library/StartupItems") << mkdirAt("/System/Library/StartupItems")
      << single("/System/Library/SystemConfiguration") << single("/System/Library/SystemProfiler")
      << single("/System/Library/User Template")
      << under("/System/Library/UserEventPlugins", {"AirPortUserAgent.plugin", "ParentalControlsUEAPlugin.plugin",
                                                    "SCMonitor.plugin", "DiskUnmountWatcher.plugin",
                                                    "EAPOLMonitor.plugin"})
      << single("/mach_kernel");
    return s;
}

StepList build()
{
    const QString mp = QStringLiteral("<mp>");
    // Kept as a value because it is used twice: after the system items and again after the program
    // is copied. Both uses must follow systemItems(), which brings boot.efi with CoreServices and
    // bootx.bootinfo with /usr/standalone.
    const BuildStep bless = run({"/usr/sbin/bless", "--folder", "<mp>/System/Library/CoreServices", "--bootefi",
                                 "<mp>/System/Library/CoreServices/boot.efi", "--bootinfo",
                                 "<mp>/usr/standalone/ppc/bootx.bootinfo"}, Go);
    StepList s;
    // The first chown and chgrp act on the image file while it is still detached, the second pair
    // on the mounted volume. Rows that use <mp> must stay behind attach(true). The progress hook
    // in RunSteps() passes a text through tr() when it is flagged as translated and emits it
    // unchanged otherwise.
    s << translated(say("Creating Image at destination"))
      << echoed(run({"/usr/bin/hdiutil", "create", "-quiet", "-layout", "SPUD", "-megabytes", "4400", "-fs", "HFS+",
                     "-volname", "<name>", "<image>"}, Stop))
      << run({"chown", "-f", "-R", "root", "<image>"}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", "<image>"}, Stop)
      << translated(say("Mounting Image..."))
      << attach(true)
      << run({"chown", "-f", "-R", "root", mp}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop);
    s << systemItems();
    // mkdir works through its arguments from left to right, so Applications has to stand before
    // Applications/Utilities.
    s << run({"mkdir", "<mp>/.vol", "<mp>/dev", "<mp>/Volumes", "<mp>/Applications", "<mp>/Applications/Utilities"}, Stop)
      << bless;

    // Ownership and mode are set on the sources before they are copied. Of the two chown rows on
    // <reserved>/System/Library the second decides, so the files end as root's. The chmod on
    // <mp>/System comes last so that it also covers the Installation and LaunchDaemons folders
    // just copied.
    s << say("Copying reserved items to /Applications", Stop)
      << echoed(run({"chmod", "-R", "755", "<proddb>"}, Go))
      << echoed(run({"chown", "-R", "root", "<reserved>/private/etc"}, Go))
      << echoed(run({"chgrp", "-R", "wheel", "<reserved>/private/etc"}, Go))
      << echoed(run({"chown", "-R", "system", "<reserved>/System/Library"}, Go))
      << echoed(run({"chown", "-R", "root", "<reserved>/System/Library"}, Go))
      << echoed(run({"chgrp", "-R", "wheel", "<reserved>/System/Library"}, Go))
      << say("Copying reserved items to /Util", Stop)
      << echoed(run({"cp", "-R", "-p", "<proddb>/Util/Startup Disk.app", "<mp>/Util"}, Go))
      << say("Copying reserved items to /Library", Stop)
      << reserved("/Library/Preferences/SystemConfiguration/autodiskmount.plist")
      << say("Copying reserved items to /private/etc") << reserved("/private/etc/rc.cdrom")
      << reserved("/private/etc/rc.cdrom.local") << reserved("/private/etc/rc.install")
      << say("Copying reserved items to /System/Installation") << reserved("/System/Installation")
      << say("Copying reserved items to /System/LaunchDaemons") << reserved("/System/Library/LaunchDaemons", Go)
      << echoed(run({"chmod", "-R", "755", "<mp>/System/Library/LaunchDaemons"}, Go))
      << echoed(run({"chmod", "-R", "755", "<mp>/System"}, Stop));

    // The ownership rows follow the last copy, so the program's files are covered too. The kernel
    // cache comes after them because kextcache accepts only extensions that belong to root and
    // wheel. It reads the kernel from the running system, at /mach_kernel, but the extensions from
    // the volume.
    s << run({"/usr/sbin/kextcache", "-F", "-u", mp}, Stop)
      << echoed(run({"ditto", "-rsrc", "<outer>", "<mp>/Applications/<outerName>"}, Go))
      << bless
      << translated(say("Verify Permissions"))
      << run({"chown", "-f", "-R", "system", mp}, Stop)
      << run({"chown", "-f", "-R", "root", mp}, Stop)
      << run({"chgrp", "-f", "-R", "wheel", mp}, Stop)
      << translated(say("Finishing DVD Creation"))
      << run({"/usr/sbin/kextcache", "-K", "/mach_kernel", "-prelinked-kernel",
              "<mp>/System/Library/Caches/com.apple.kext.caches/Startup/kernelcache", "<mp>/System/Library/Extensions"}, Stop);
    return s;
}

} // namespace

const StepList &StepsFor107()
{
    // Filled once, on the first call; later calls return the same object, with its placeholders
    // still unexpanded.
    static const StepList steps = build();
    return steps;
}
