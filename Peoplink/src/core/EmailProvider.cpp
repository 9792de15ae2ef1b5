#include "EmailProvider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <memory>

namespace {

const char* const kGoogleDomains[] = {"gmail.com", "googlemail.com", "google.com"};
const char* const kMicrosoftDomains[] = {"outlook.com", "hotmail.com", "live.com", "office365.com", "microsoft.com"};

const QRegularExpression& googleMxPattern()
{
    static const QRegularExpression re(QStringLiteral(".*google\\.com.*"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& microsoftMxPattern()
{
    static const QRegularExpression re(QStringLiteral(".*(outlook\\.com|office365\\.com).*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The host names after "mail exchanger" on each answer line, in either of the
// forms the look-up program prints:
//   example.org  mail exchanger = 10 mx.example.org.
//   example.org  MX preference = 10, mail exchanger = mx.example.org
QStringList mxHosts(const QString& output)
{
    static const QRegularExpression answer(QStringLiteral("mail exchanger\\s*=\\s*(?:\\d+\\s+)?(\\S+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList hosts;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = answer.match(line);
        if (m.hasMatch())
            hosts.append(m.captured(1));
    }
    return hosts;
}

} // namespace

EmailProviderClassifier::EmailProviderClassifier(const QString& program, int timeoutMs)
    : m_program(program), m_timeoutMs(timeoutMs)
{
}

QString EmailProviderClassifier::domainOf(const QString& email)
{
    const int at = email.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? email : email.mid(at + 1);
}

QString EmailProviderClassifier::providerFromLookup(const QString& mx)
{
    return mx == QLatin1String("other") ? QStringLiteral("unknown") : mx;
}

QString EmailProviderClassifier::emailProvider(const QString& email) const
{
    const QString domain = domainOf(email);
    const QString known = knownDomainProvider(domain);
    if (!known.isEmpty())
        return known;
    return providerFromLookup(mxProviderLookup(domain));
}

QString EmailProviderClassifier::emailProviderKeepingEventsRunning(const QString& email) const
{
    const QString domain = domainOf(email);
    const QString known = knownDomainProvider(domain);
    if (!known.isEmpty())
        return known;
    // Nothing to wait for, or no event loop to keep running.
    if (!looksLikeHostName(domain) || !QCoreApplication::instance())
        return providerFromLookup(mxProviderLookup(domain));

    // A thread of its own: a shared pool could queue the look-up behind other work.
    const EmailProviderClassifier classifier = *this;
    QString mx;
    std::unique_ptr<QThread> worker(QThread::create([classifier, domain, &mx] {
        mx = classifier.mxProviderLookup(domain);
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // A finish before exec() still quits: the signal is queued to this thread.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    return providerFromLookup(mx);
}

QString EmailProviderClassifier::knownDomainProvider(const QString& domain)
{
    for (const char* d : kGoogleDomains) {
        if (domain.endsWith(QLatin1String(d), Qt::CaseInsensitive))
            return QStringLiteral("google");
    }
    for (const char* d : kMicrosoftDomains) {
        if (domain.endsWith(QLatin1String(d), Qt::CaseInsensitive))
            return QStringLiteral("outlook");
    }
    return {};
}

bool EmailProviderClassifier::looksLikeHostName(const QString& domain)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9.][A-Za-z0-9.-]*$"));
    return re.match(domain).hasMatch();
}

QString EmailProviderClassifier::providerFromMxOutput(const QString& output)
{
    const QStringList hosts = mxHosts(output);
    for (const QString& host : hosts) {
        if (googleMxPattern().match(host).hasMatch())
            return QStringLiteral("google");
    }
    for (const QString& host : hosts) {
        if (microsoftMxPattern().match(host).hasMatch())
            return QStringLiteral("outlook");
    }
    return QStringLiteral("other");
}

QString EmailProviderClassifier::mxProviderLookup(const QString& domain) const
{
    // Anything else could be read by the program as an option.
    if (!looksLikeHostName(domain))
        return QStringLiteral("other");

    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(m_program, {QStringLiteral("-type=MX"), domain}, QIODevice::ReadWrite);
    if (!process.waitForStarted(m_timeoutMs))
        return QStringLiteral("other");
    process.closeWriteChannel();
    const int left = qMax(0, m_timeoutMs - int(clock.elapsed()));
    if (!process.waitForFinished(left)) {
        // What it printed before hanging still counts.
        process.kill();
        process.waitForFinished(1000);
    }
    return providerFromMxOutput(QString::fromUtf8(process.readAllStandardOutput()));
}
