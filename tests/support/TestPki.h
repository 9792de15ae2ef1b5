#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away certificate authority and server certificates, made with the
// openssl command for this run only.
class TestPki
{
public:
    bool make()
    {
        return m_dir.isValid() && makeCa("ca") && makeCa("otherca") && makeServer("server", "ca", "IP:127.0.0.1")
               && makeServer("wronghost", "ca", "DNS:wrong-host.invalid");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString error() const { return m_error; }

private:
    bool run(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start("openssl", args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = "openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }
    bool makeCa(const QString& name)
    {
        return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=Rostella test " + name,
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }
    bool makeServer(const QString& name, const QString& ca, const QString& altName)
    {
        QFile ext(m_dir.filePath(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(QString("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%1\n")
                      .arg(altName)
                      .toUtf8());
        ext.close();
        return run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name})
               && run({"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                       "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    }

    QTemporaryDir m_dir;
    QString m_error;
};
