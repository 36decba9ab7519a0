#include "support/widgets/WidgetTestKit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace Tarnwick::Testing {

namespace {
const char* const CaughtSchemes[] = {"mailto", "http", "https", "file"};
}

void PumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor(condition, int(timeout.count()));
}

QAbstractButton* FindButton(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        QString shown = button->text();
        shown.remove(QLatin1Char('&'));
        if (shown == text && button->isVisible())
            return button;
    }
    return nullptr;
}

bool ClickButton(QWidget* root, const QString& text)
{
    QAbstractButton* button = FindButton(root, text);
    if (!button) {
        ADD_FAILURE() << "No visible button \"" << text.toStdString() << "\"";
        return false;
    }
    if (!button->isEnabled()) {
        ADD_FAILURE() << "The button \"" << text.toStdString() << "\" is disabled";
        return false;
    }
    button->click();
    return true;
}

void PressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void SaveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("TARNWICK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QString SpokenName(QAccessibleInterface* object)
{
    if (!object)
        return QString();
    for (const auto& [label, relation] : object->relations(QAccessible::Label)) {
        const QString text = label->text(QAccessible::Name);
        if (!text.isEmpty())
            return text;
    }
    return object->text(QAccessible::Name);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<QString>& value)
    : name_(name)
{
    if (qEnvironmentVariableIsSet(name))
        previous_ = qgetenv(name);
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous_)
        qputenv(name_.constData(), *previous_);
    else
        qunsetenv(name_.constData());
}

LinkCatcher::LinkCatcher()
{
    for (const char* scheme : CaughtSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

LinkCatcher::~LinkCatcher()
{
    for (const char* scheme : CaughtSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void LinkCatcher::Open(const QUrl& url)
{
    opened_.append(url);
}

} // namespace Tarnwick::Testing
