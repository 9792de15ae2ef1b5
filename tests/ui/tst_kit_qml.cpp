// Qt Quick Test runner for the kit: every test file imports "FluentUI 1.0".
#include "FluentUI.h"

#include <QQmlEngine>
#include <QtQuickTest>

class KitSetup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) { FluentUI::getInstance()->registerTypes(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(kit, KitSetup)

#include "tst_kit_qml.moc"
