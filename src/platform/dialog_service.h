#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace korva {

// Every message box, warning dialog and standard message goes through this one service, so tests can
// replace it with a recorder and run modal flows headless.
enum class DialogIcon { None, Information, Warning, Error, Question };

// Buttons, as flags; the result is the one pressed.
enum DialogButton : int { Ok = 1, Cancel = 2, Yes = 4, No = 8, Abort = 16, Retry = 32, Ignore = 64 };

struct DialogRequest {
    QString kind; // "messagebox", "dialog", "standard", ...: what the caller shows
    QString caption;
    QString text;
    DialogIcon icon = DialogIcon::None;
    int buttons = DialogButton::Ok;
    int fontSize = 0;   // standard message window only
    bool sound = false; // standard message window only
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the request and returns the button pressed. Runs on the UI thread.
    virtual int show(const DialogRequest& request) = 0;
};

// Shows a request through the installed service. From another thread it blocks until the UI thread
// has shown it.
int showDialog(const DialogRequest& request);

// Operator texts are plain text (database texts may hold "<"); a carriage return alone, CR LF and LF
// each break the line. Returns the text with every break as LF.
QString plainTextLines(const QString& text);

// Shorthand for a message box with the warning icon and an OK button.
void showWarning(const QString& caption, const QString& text);

// Replaces the service (nullptr restores the real one); returns the previous.
DialogService* setDialogService(DialogService* service);

// Captures what would be shown and answers at once.
class DialogRecorder : public DialogService {
public:
    DialogRecorder();
    ~DialogRecorder() override;
    int show(const DialogRequest& request) override;
    std::vector<DialogRequest> shown;
    int answer = DialogButton::Ok;

private:
    DialogService* previous_ = nullptr;
};

// The real service's way of showing a kind that is not a plain message box (the standard message
// window registers itself here).
void registerDialogKind(const QString& kind, std::function<int(const DialogRequest&)> show);

} // namespace korva
