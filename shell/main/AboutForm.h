#pragma once
// The about box, as far as the tray menu needs it so far: a small box that closes itself
// after a while and frees itself when closed.
#include <QTimer>
#include <QWidget>

class TAboutForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int AutoCloseMs = 10000;
    explicit TAboutForm(QObject* owner);
    ~TAboutForm() override;

private:
    QTimer Timer1;
};

// The last about box created; cleared when it is freed.
extern TAboutForm* AboutForm;
