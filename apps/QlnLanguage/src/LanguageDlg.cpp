/*
 * Shows the language packs in a fixed-size dialog and passes the chosen name to the
 * LanguageSelector it owns, which does the file work. OnInitDialog has to run once the dialog is
 * built: it prepares the selector's paths, fills the list and, if the command line named a
 * language, applies it without waiting for the user. Ok, a double click and the command line all
 * end in the dialog's ApplyLanguage, which sets the flag the caller reads through Applied().
 */
#include "qlnlanguage/LanguageDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QWindow>

// The pictures live in a static library: registered by hand, as nothing else
// would pull their object in.
static void InitButtonPictures() { Q_INIT_RESOURCE(buttons); }

namespace qln::language {
namespace {

// Dialog units of the dialog's 8-point font: 4 horizontal units are 6
// pixels, 8 vertical units 13.
int DluX(int units) { return (units * 6 + 2) / 4; }
// Both conversions add half the divisor to round to the nearest pixel: 7 vertical units give (91 +
// 4) / 8 = 11, 28 give (364 + 4) / 8 = 46.
int DluY(int units) { return (units * 13 + 4) / 8; }
QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }

}  // namespace

CBitmapButton::CBitmapButton(const QString& caption, const QString& resourceName, QWidget* parent)
    : QAbstractButton(parent), m_resource(resourceName) {
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CBitmapButton::sizeHint() const { return QSize(DluX(42), DluY(28)); }

QString CBitmapButton::CurrentResource() const {
    // Disabled is tested first, so a button disabled while held down shows its "X" picture.
    const QChar state = !isEnabled() ? QLatin1Char('X') : isDown() ? QLatin1Char('D') : QLatin1Char('U');
    return m_resource + state;
}

void CBitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is loaded afresh at each paint, so it follows the state of that moment; an
    // enabled "OK" button at rest uses ":/qlnlanguage/OKU.svg".
    QSvgRenderer picture(QStringLiteral(":/qlnlanguage/") + CurrentResource() + QStringLiteral(".svg"));
    picture.render(&painter, QRectF(rect()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        // A one-pixel pen draws one pixel beyond the rectangle's width and height, so -5 against 4
        // leaves an equal margin of 4 pixels on all sides.
        painter.drawRect(rect().adjusted(4, 4, -5, -5));
    }
}

CLanguageDlg::CLanguageDlg(LanguageOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_selector(std::move(options)) {
    // The pictures must be registered before the first paint looks them up.
    InitButtonPictures();
    setObjectName(QStringLiteral("CLanguageDlg"));
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);
    setFixedSize(DluX(127), DluY(95));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list1001"));
    m_list->setGeometry(DluRect(7, 7, 63, 83));
    m_list->setSortingEnabled(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ok = new CBitmapButton(QStringLiteral("Ok"), QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("button1"));
    m_ok->setGeometry(DluRect(78, 7, 42, 28));
    m_cancel = new CBitmapButton(QStringLiteral("Cancel"), QStringLiteral("CANCEL"), this);
    m_cancel->setObjectName(QStringLiteral("button2"));
    m_cancel->setGeometry(DluRect(78, 40, 42, 28));
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
}

CLanguageDlg::~CLanguageDlg() = default;

void CLanguageDlg::SetOwner(int64_t owner) {
    // Another program's window as the owner exists only on X11; elsewhere
    // (Wayland, offscreen) the dialog stands on its own.
    if (owner == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // The owner's id comes from the command line, so a null window is allowed for and the dialog
    // then stays without an owner.
    if (QWindow* foreign = QWindow::fromWinId(static_cast<WId>(owner))) {
        winId();  // the dialog's own window, to give it a transient parent
        if (QWindow* own = windowHandle())
            own->setTransientParent(foreign);
    }
}

void CLanguageDlg::OnInitDialog(const std::filesystem::path& programFile, const std::filesystem::path& defaultRoot) {
    SetOwner(m_selector.Options().owner);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowTitle(QFileInfo(QString::fromStdString(programFile.string())).completeBaseName());
    // Init must precede both calls below: the list is read from the first path, and ApplyLanguage
    // needs the paths and the ini path that Init sets.
    m_selector.Init(defaultRoot);
    SetupLanguageList();
    if (!m_selector.Options().language.empty())
        ApplyLanguage(QString::fromStdString(m_selector.Options().language));
}

void CLanguageDlg::SetupLanguageList() {
    m_list->clear();
    for (const std::string& name : m_selector.SetupLanguageList())
        m_list->addItem(QString::fromStdString(name));
}

void CLanguageDlg::OnOK() {
    const QListWidgetItem* item = m_list->currentItem();
    // An item can be current without being selected, so both are checked; with no selection Ok
    // does nothing and the dialog stays open.
    if (item == nullptr || !item->isSelected())
        return;
    m_selected = item->text();
    ApplyLanguage(m_selected);
}

void CLanguageDlg::ApplyLanguage(const QString& text) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    m_selector.ApplyLanguage(text.toStdString());
    // Set whatever the outcome of the copy, since the selector logs its failures; it means the
    // language was handled, not that each file arrived.
    m_applied = true;
    accept();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
}

}  // namespace qln::language
