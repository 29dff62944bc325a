// The small borderless progress window of the slow database commands: two texts and two
// bars, which the database module's progress handlers move while it is shown.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;

class TPrepareForm : public QDialog {
    Q_OBJECT
public:
    // Becomes the one progress window (`PrepareForm`) until it is destroyed; then the newest
    // window still open, if a command opened this one while another's was open, is again.
    explicit TPrepareForm(QWidget* Owner = nullptr);
    ~TPrepareForm() override;

    QLabel* Label1;          // "Preparing the database!"
    QLabel* Label2;          // "Please wait..."
    QFrame* Bevel1;          // hidden until a command shows it
    QProgressBar* ProgressBar1;  // database progress, hidden until shown
    QProgressBar* ProgressBar2;  // table progress, hidden until shown

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

// The progress window a command holds, or nullptr between commands.
extern TPrepareForm* PrepareForm;
