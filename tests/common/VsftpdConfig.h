#pragma once
// The vsftpd configuration of the tests and the FTP benchmarks: in the
// foreground on 127.0.0.1:port, anonymous logins only, chrooted into root,
// uploads, folders, renames, deletions and "MDTM <time> <file>" allowed in
// its writable folder "pub", no transfer log. maxPerIp > 0 limits the
// connections one client address may hold at once (the rest are refused
// with 421). Header-only: the benchmarks take it without the test library.

#include <QByteArray>
#include <QString>

namespace kelbrin::test {

inline QByteArray VsftpdConfig(quint16 port, const QString &root, int maxPerIp = 0) {
  QString conf =
      QStringLiteral("listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
                     "listen_port=%1\nanonymous_enable=YES\nlocal_enable=NO\n"
                     "anon_root=%2\nno_anon_password=YES\nwrite_enable=YES\n"
                     "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                     "anon_other_write_enable=YES\nanon_umask=022\nmdtm_write=YES\n"
                     "seccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                     "pasv_enable=YES\npasv_address=127.0.0.1\nuse_localtime=NO\n"
                     "xferlog_enable=NO\n")
          .arg(port)
          .arg(root);
  if (maxPerIp > 0)
    conf += QStringLiteral("max_per_ip=%1\n").arg(maxPerIp);
  return conf.toUtf8();
}

} // namespace kelbrin::test
