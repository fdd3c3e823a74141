/*
 * Provides the viewer's small dialogs, its icon and the wiring of its commands. A shortcut passes
 * its command number to the callback given at load time, whereas the About action goes straight to
 * HandleScopelSysCommand, which opens the box. The dialogs build their widgets in the constructor
 * and use numbers as object names, by which the controls can be found.
 */
#include "viewer/dialogs/SmallDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "environment/FileVersionInfo.h"
#include "platform/notify.h"

namespace qln::viewer {

// The theme's icon comes first. The style's stock icon needs an application object, so without
// one, or without a style, the result can be a null icon.
QIcon ViewerIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("qln-viewer"));
    if (icon.isNull() && QGuiApplication::instance() != nullptr)
        if (QStyle* style = QApplication::style())
            icon = style->standardIcon(QStyle::SP_FileDialogContentsView);
    return icon;
}

std::vector<AcceleratorEntry> ScopelAcceleratorTable() {
    return {{QStringLiteral("I"), kCommandHeaderInfo}, {QStringLiteral("N"), kCommandNext}};
}

// Works in two passes: every key is parsed before the first shortcut is made, so one bad entry
// gives a message and false and leaves the window with none of the table's shortcuts. An empty
// table succeeds and adds nothing.
bool LoadScopelAccelerators(QWidget* window, const std::function<void(int)>& onCommand,
                            const std::vector<AcceleratorEntry>& table) {
    std::vector<QKeySequence> keys;
    for (const AcceleratorEntry& entry : table) {
        const QKeySequence key(entry.key);
        // Unreadable text can come out of QKeySequence as an empty sequence or as Key_unknown, so
        // both are tested, and the empty case first because key[0] needs an element.
        if (entry.key.isEmpty() || key.isEmpty() || key[0].key() == Qt::Key_unknown) {
            plat::Notify(plat::NotifyKind::Error, "Scopel", "Load Accel Failed");
            return false;
        }
        keys.push_back(key);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        auto* shortcut = new QShortcut(keys[i], window);
        shortcut->setObjectName(QString::number(table[i].command));
        shortcut->setContext(Qt::WindowShortcut);
        const int command = table[i].command;
        // The callback and the number are captured by value, because the table and the function
        // passed in may be gone by the time a key is pressed. With the window as parent and
        // context, shortcut and connection end with it.
        QObject::connect(shortcut, &QShortcut::activated, window, [onCommand, command] {
            if (onCommand)
                onCommand(command);
        });
    }
    return true;
}

QAction* AddAboutScopelAction(QWidget* window) {
    auto* about = new QAction(QStringLiteral("&About Scopel..."), window);
    about->setData(kCommandAbout);
    window->addAction(about);
    // Under this policy Qt builds the window's context menu from its actions, so a right click
    // offers the About entry.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(about, &QAction::triggered, window, [window] { HandleScopelSysCommand(window, kCommandAbout); });
    return about;
}

// The values 16 to 31 differ only in their low four bits, which Windows uses internally in
// WM_SYSCOMMAND, so each of them opens the box. For other commands false tells the caller that
// nothing was done.
bool HandleScopelSysCommand(QWidget* parent, int command) {
    if (command < 16 || command > 31)
        return false;
    CAboutDlg about(parent);
    about.exec();
    return true;
}

AboutTexts RunningProgramAboutTexts() {
    CProgramInfo info;
    info.LoadVersionInfo();
    // The braces fill AboutTexts by position, so this order has to follow that of its members.
    return {info.versionInfo.FileDescription(), info.versionInfo.ProductVersion(), info.versionInfo.FileVersion()};
}

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(RunningProgramAboutTexts(), parent) {}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Scopel"));
    setWindowIcon(ViewerIcon());
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1031"));
    icon->setPixmap(ViewerIcon().pixmap(32, 32));
    m_description = new QLabel(QString::fromStdString(texts.fileDescription), this);
    m_description->setObjectName(QStringLiteral("1032"));
    m_product = new QLabel(QStringLiteral("Release ") + QString::fromStdString(texts.productVersion), this);
    m_product->setObjectName(QStringLiteral("1033"));
    m_build = new QLabel(QString::fromStdString(texts.fileVersion), this);
    m_build->setObjectName(QStringLiteral("1034"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(m_description);
    textColumn->addWidget(m_product);
    textColumn->addWidget(m_build);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(textColumn, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    setLayout(row);
}

// Index 0 to 2 give 14001 to 14003, and index 3 goes on at 14005; 14004 is left out.
int CSelectionListDlg::ButtonId(int index) { return index < 3 ? 14001 + index : 14002 + index; }

// Makes all kButtonCount buttons whatever the list's length. Those without an entry are hidden,
// and entries beyond the last button are not shown.
CSelectionListDlg::CSelectionListDlg(const std::vector<std::string>& entries, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select"));
    auto* grid = new QVBoxLayout;
    for (int k = 0; k < kButtonCount; ++k) {
        auto* b = new QPushButton(QStringLiteral("xxx"), this);
        b->setObjectName(QString::number(ButtonId(k)));
        // Push buttons in a QDialog are autoDefault unless told otherwise, which would let Return
        // pick an entry.
        b->setAutoDefault(false);
        if (static_cast<size_t>(k) < entries.size())
            b->setText(QString::fromStdString(entries[static_cast<size_t>(k)]));
        else
            b->hide();
        connect(b, &QPushButton::clicked, this, [this, k] {
            // Set before accept(), so the index is there when exec() returns; Cancel leaves
            // m_result as it was.
            m_result = k;
            accept();
        });
        grid->addWidget(b);
        m_buttons.push_back(b);
    }
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(m_cancel);
    setLayout(grid);
}

CWait_Dialog::CWait_Dialog(const QString& caption, QWidget* parent) : QDialog(parent), m_caption(caption) {
    setWindowTitle(QStringLiteral("Wait Dialog"));
    // Not modal, so the program's other windows stay usable while it is up.
    setModal(false);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("1012"));
    m_text->setMinimumWidth(240);
    auto* column = new QVBoxLayout;
    column->addWidget(m_text);
    setLayout(column);
}

void CWait_Dialog::SetText(const QString& text) { m_text->setText(text); }

void CWait_Dialog::showEvent(QShowEvent* event) {
    // The caption from the constructor replaces the provisional title at this point, before the
    // window appears.
    setWindowTitle(m_caption);
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() places the corner of the window frame, so the centring is done with the frame's
        // rectangle and not with the client area's.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace qln::viewer
