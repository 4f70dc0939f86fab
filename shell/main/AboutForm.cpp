#include "shell/main/AboutForm.h"

#include <QLabel>
#include <QVBoxLayout>

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QObject* /*owner*/) {
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("关于沐知桥"), this));
    Timer1.setSingleShot(true);
    Timer1.setInterval(AutoCloseMs);
    connect(&Timer1, &QTimer::timeout, this, &QWidget::close);
    Timer1.start();
}

TAboutForm::~TAboutForm() {
    if (AboutForm == this) AboutForm = nullptr;
}
