#pragma once

// Included by test programs that load pages in QtWebEngine, before their
// application starts. Chromium's sandbox cannot run as root, which the tests do
// in CI, so it is switched off, for these test programs only; the program
// itself never does this.

#include <QCoreApplication>

namespace {
const bool kWebEngineForTests = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
}  // namespace
