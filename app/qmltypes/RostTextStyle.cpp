#include "RostTextStyle.h"

#include <QAtomicPointer>
#include <QMutex>
#include <QQmlEngine>

namespace {
QAtomicPointer<RostTextStyle> g_instance;
QMutex g_instanceMutex;

QFont makeFont(const QString& family, int pixelSize, int weight = QFont::Normal)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
} // namespace

RostTextStyle::RostTextStyle(QObject* parent)
    : QObject(parent)
    , m_family(QStringLiteral("Arial"))
{
    // Names, notes and labels come in every script. Where the family has no
    // glyph these are asked first: the metric twin of the family, then fonts
    // with Chinese, Japanese and Korean script that desktops commonly have
    // (fontconfig finds others, Devanagari say, by itself).
    QFont::insertSubstitutions(m_family, {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC"),
                                          QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans CJK KR"),
                                          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback")});
    m_caption = makeFont(m_family, 11);
    m_body = makeFont(m_family, 12);
    m_body14 = makeFont(m_family, 14);
    m_body15 = makeFont(m_family, 14); // the same as Body14 on purpose
    m_bodyStrong = makeFont(m_family, 12, 75);
    m_body16 = makeFont(m_family, 16);
    m_subtitle = makeFont(m_family, 14, 75);
    m_title = makeFont(m_family, 15, 75);
    m_titleLarge = makeFont(m_family, 18, 57);
    m_display = makeFont(m_family, 26, 50);
}

RostTextStyle* RostTextStyle::sharedInstance()
{
    RostTextStyle* style = g_instance.loadAcquire();
    if (!style) {
        QMutexLocker lock(&g_instanceMutex);
        style = g_instance.loadAcquire();
        if (!style) {
            style = new RostTextStyle();
            g_instance.storeRelease(style);
        }
    }
    return style;
}

QObject* RostTextStyle::instance(QQmlEngine*, QJSEngine*)
{
    RostTextStyle* style = sharedInstance();
    QQmlEngine::setObjectOwnership(style, QQmlEngine::CppOwnership);
    return style;
}

void RostTextStyle::setFamily(const QString& family)
{
    if (m_family == family)
        return;
    m_family = family;
    emit familyChanged();
}

#define ROST_FONT_SETTER(setter, member, signal) \
    void RostTextStyle::setter(const QFont& font) \
    { \
        if (member == font) \
            return; \
        member = font; \
        emit signal(); \
    }

ROST_FONT_SETTER(setCaption, m_caption, CaptionChanged)
ROST_FONT_SETTER(setBody, m_body, BodyChanged)
ROST_FONT_SETTER(setBody14, m_body14, Body14Changed)
ROST_FONT_SETTER(setBody15, m_body15, Body15Changed)
ROST_FONT_SETTER(setBodyStrong, m_bodyStrong, BodyStrongChanged)
ROST_FONT_SETTER(setBody16, m_body16, Body16Changed)
ROST_FONT_SETTER(setSubtitle, m_subtitle, SubtitleChanged)
ROST_FONT_SETTER(setTitle, m_title, TitleChanged)
ROST_FONT_SETTER(setTitleLarge, m_titleLarge, TitleLargeChanged)
ROST_FONT_SETTER(setDisplay, m_display, DisplayChanged)

#undef ROST_FONT_SETTER

QString RostTextStyle::isolated(const QString& text) const
{
    // Embeddings, overrides and isolates in data only ever serve to show text
    // in an order other than its own ("Rtl", RLO, "gnp.exe" looks like a
    // picture's name): they are left out. What remains is shown in its own
    // order, and when it holds right-to-left letters it is isolated, so it does
    // not draw the text around it into its direction either.
    QString shown;
    shown.reserve(text.size() + 2);
    bool rightToLeft = false;
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            continue;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
            rightToLeft = true;
            break;
        default:
            break;
        }
        shown += c;
    }
    if (!rightToLeft)
        return shown;
    return QChar(0x2068) + shown + QChar(0x2069);
}
