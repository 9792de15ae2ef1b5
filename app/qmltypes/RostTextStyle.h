/*
 * Holds the interface's named fonts and exposes each as a QML property with its own change signal.
 * The constructor builds them from one family name and fixed pixel sizes, and QML bindings then
 * follow any later change made through the setters. QML and native code share one object:
 * instance() hands the QML engine the object that sharedInstance() creates. The same class also
 * prepares contact text for display by removing direction controls.
 */
#pragma once

#include <QFont>
#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

// The fonts every text of the user interface uses (QML singleton).
class RostTextStyle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY familyChanged)
    Q_PROPERTY(QFont Caption READ Caption WRITE setCaption NOTIFY CaptionChanged)
    Q_PROPERTY(QFont Body READ Body WRITE setBody NOTIFY BodyChanged)
    Q_PROPERTY(QFont Body14 READ Body14 WRITE setBody14 NOTIFY Body14Changed)
    Q_PROPERTY(QFont Body15 READ Body15 WRITE setBody15 NOTIFY Body15Changed)
    Q_PROPERTY(QFont BodyStrong READ BodyStrong WRITE setBodyStrong NOTIFY BodyStrongChanged)
    Q_PROPERTY(QFont Body16 READ Body16 WRITE setBody16 NOTIFY Body16Changed)
    Q_PROPERTY(QFont Subtitle READ Subtitle WRITE setSubtitle NOTIFY SubtitleChanged)
    Q_PROPERTY(QFont Title READ Title WRITE setTitle NOTIFY TitleChanged)
    Q_PROPERTY(QFont TitleLarge READ TitleLarge WRITE setTitleLarge NOTIFY TitleLargeChanged)
    Q_PROPERTY(QFont Display READ Display WRITE setDisplay NOTIFY DisplayChanged)

public:
    explicit RostTextStyle(QObject* parent = nullptr);

    // Singleton provider: one process-wide object, owned by the program.
    static QObject* instance(QQmlEngine* engine, QJSEngine* scriptEngine);
    // Created at the first call and kept from then on. The pointer is checked again under a mutex,
    // so two threads calling at once still get one object; it belongs to the thread that made it.
    static RostTextStyle* sharedInstance();

    // Text from contact data (a name, an e-mail address, a file name) as it
    // is shown: without direction controls (overrides, embeddings, isolates),
    // and isolated from the text around it when it holds right-to-left letters.
    Q_INVOKABLE QString isolated(const QString& text) const;

    QString family() const { return m_family; }
    QFont Caption() const { return m_caption; }
    QFont Body() const { return m_body; }
    QFont Body14() const { return m_body14; }
    // Starts at 14 pixels like Body14, despite its name.
    QFont Body15() const { return m_body15; }
    // Starts at Body's 12 pixels but with weight 75.
    QFont BodyStrong() const { return m_bodyStrong; }
    QFont Body16() const { return m_body16; }
    QFont Subtitle() const { return m_subtitle; }
    QFont Title() const { return m_title; }
    QFont TitleLarge() const { return m_titleLarge; }
    QFont Display() const { return m_display; }

    void setFamily(const QString& family);
    // This and the font setters below are generated by one macro in the source file. An equal font
    // returns early without a signal, which also stops bindings from triggering each other
    // endlessly.
    void setCaption(const QFont& font);
    void setBody(const QFont& font);
    void setBody14(const QFont& font);
    void setBody15(const QFont& font);
    void setBodyStrong(const QFont& font);
    void setBody16(const QFont& font);
    void setSubtitle(const QFont& font);
    void setTitle(const QFont& font);
    void setTitleLarge(const QFont& font);
    void setDisplay(const QFont& font);

signals:
    void familyChanged();
    // Each font signal is named in its property's NOTIFY and in the macro call of its setter, so a
    // rename must change all three.
    void CaptionChanged();
    void BodyChanged();
    void Body14Changed();
    void Body15Changed();
    void BodyStrongChanged();
    void Body16Changed();
    void SubtitleChanged();
    void TitleChanged();
    void TitleLargeChanged();
    void DisplayChanged();

private:
    // Set before the fonts, because the constructor registers the substitute families under this
    // name and builds each font from it.
    QString m_family;
    QFont m_caption;
    QFont m_body;
    QFont m_body14;
    QFont m_body15;
    QFont m_bodyStrong;
    QFont m_body16;
    QFont m_subtitle;
    QFont m_title;
    QFont m_titleLarge;
    QFont m_display;
};
