#pragma once

#include "RostellaVersion.h"

#include <QStringList>
#include <QUrl>

#include <functional>

class QQmlEngine;

// Program start-up, split from main() so tests can drive each step.
namespace AppStartup {

inline constexpr const char* kAppVersion = ROSTELLA_VERSION;
inline constexpr const char* kProductName = "Vorlane Rostella";
// Rows of the title bar's search suggestions: what its popup shows at most.
inline constexpr int kSuggestionRows = 8;
// Rows of the contact list read before the window's first frame: more than a
// screen shows; the rest comes right after that frame.
inline constexpr int kFirstPageRows = 100;
// A main window that draws no frame (never exposed) counts as shown after this.
inline constexpr int kFirstFrameFallbackMs = 3000;

// The process environment the QML engine expects; before the application object.
void setStartupEnvironment();

// QML types, singletons, engine and update-library start, context properties and
// the context models, in that order.
void registerQmlTypesAndContext(QQmlEngine* engine);

// Runs `work` once the main window's first frame is on screen (see FirstFrame,
// published as "firstFrame" by registerQmlTypesAndContext).
void afterFirstFrame(QQmlEngine* engine, std::function<void()> work);

// "uri/Name" of every registration made so far, in the order it was made.
QStringList registrationLog();

// Destroys the program's windows while the QML engine still runs their bindings'
// contexts; called once the event loop has ended, before the engine goes.
void closeWindows();

// The whole program: returns the event loop's exit code, -1 when rootUrl cannot be
// created.
int run(int argc, char* argv[], const QUrl& rootUrl);

} // namespace AppStartup
