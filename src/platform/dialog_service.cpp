/*
 * Shows dialog requests through one replaceable service and returns the button pressed.
 * showDialog() loads the current service; when that is the built-in one and the caller is off the
 * application's thread, the call is moved there and waited for, while a replacement runs directly
 * on the caller's thread. The built-in service first looks for a function registered under the
 * request's kind and otherwise builds a QMessageBox.
 */
#include "dialog_service.h"

#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <mutex>

namespace korva {

namespace {

QMessageBox::Icon toQt(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Information:
        return QMessageBox::Information;
    case DialogIcon::Warning:
        return QMessageBox::Warning;
    case DialogIcon::Error:
        return QMessageBox::Critical;
    case DialogIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

const std::pair<int, QMessageBox::StandardButton> kButtons[] = {
    {DialogButton::Ok, QMessageBox::Ok},         {DialogButton::Cancel, QMessageBox::Cancel},
    {DialogButton::Yes, QMessageBox::Yes},       {DialogButton::No, QMessageBox::No},
    {DialogButton::Abort, QMessageBox::Abort},   {DialogButton::Retry, QMessageBox::Retry},
    {DialogButton::Ignore, QMessageBox::Ignore},
};

std::mutex kindsMutex;
// A function-local static, so a kind registered while other files' globals are being constructed
// still finds a built map. Callers hold kindsMutex.
QMap<QString, std::function<int(const DialogRequest&)>>& kinds() {
    static QMap<QString, std::function<int(const DialogRequest&)>> all;
    return all;
}

class QtDialogService : public DialogService {
public:
    int show(const DialogRequest& request) override {
        std::function<int(const DialogRequest&)> custom;
        {
            std::lock_guard lock(kindsMutex);
            // Copied out so the lock is released before the dialog runs: a function that itself
            // shows a dialog or registers a kind would otherwise deadlock.
            custom = kinds().value(request.kind);
        }
        if (custom) return custom(request);
        QMessageBox box(toQt(request.icon), request.caption, plainTextLines(request.text));
        box.setTextFormat(Qt::PlainText);
        QMessageBox::StandardButtons buttons;
        for (auto [ours, qt] : kButtons)
            if (request.buttons & ours) buttons |= qt;
        box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
        const int pressed = box.exec();
        for (auto [ours, qt] : kButtons)
            if (pressed == qt) return ours;
        return DialogButton::Cancel;
    }
};

QtDialogService realService;
std::atomic<DialogService*> current{&realService};

} // namespace

QString plainTextLines(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

int showDialog(const DialogRequest& request) {
    DialogService* service = current.load();
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, hence the thread test.
    if (!app || QThread::currentThread() == app->thread() || service != &realService)
        return service->show(request);
    int result = DialogButton::Cancel;
    // Capturing locals by reference works because this frame waits until the lambda has run.
    QMetaObject::invokeMethod(
        app, [&] { result = service->show(request); }, Qt::BlockingQueuedConnection);
    return result;
}

void showWarning(const QString& caption, const QString& text) {
    DialogRequest r;
    r.kind = QStringLiteral("messagebox");
    r.caption = caption;
    r.text = text;
    r.icon = DialogIcon::Warning;
    showDialog(r);
}

DialogService* setDialogService(DialogService* service) {
    return current.exchange(service ? service : &realService);
}

DialogRecorder::DialogRecorder() {
    previous_ = setDialogService(this);
}

// Each recorder puts back the service it found, so nested recorders must be destroyed in reverse
// order of creation.
DialogRecorder::~DialogRecorder() {
    setDialogService(previous_ == this ? nullptr : previous_);
}

int DialogRecorder::show(const DialogRequest& request) {
    static std::mutex m;
    std::lock_guard lock(m);
    shown.push_back(request);
    return answer;
}

void registerDialogKind(const QString& kind, std::function<int(const DialogRequest&)> show) {
    std::lock_guard lock(kindsMutex);
    kinds().insert(kind, std::move(show));
}

} // namespace korva
