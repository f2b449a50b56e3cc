/*
 * Builds a tabbed dialog over a CpuConfigSheet model: a General page with the uncore checkbox and
 * a PL1/PL2 edit pair for each entry of the general limits, then one page per socket with a select
 * checkbox, a power-level combo and a core tree. The widgets are filled from the page models once,
 * at construction. ReadControls copies them back before each tab change and before OK, so the
 * model always judges the values on screen. A FieldFailure from the model's SelectPage or Ok moves
 * the sheet back to the failing page, hands the limit edits of the failing kind to
 * ReadIntegerEdits on the General page, and passes the message to the prompter.
 */
#include "gui/CpuConfigSheetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/IntegerEdits.h"
#include "gui/OptionsTreeCtrl.h"
#include "gui/model/ConfigSheetCoreTree.h"
#include "gui/model/ConfigSheetParts.h"

namespace {

// Turns the model's std::string texts into QStrings for the widgets, reading them as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The sheet model is made in the initialiser list, so the page builders below can already read it.
CCpuConfigSheetDlg::CCpuConfigSheetDlg(CTestConfig& config, System* system, int testNumber,
                                       SheetPrompter prompter, QWidget* parent)
    : QDialog(parent),
      m_sheet(std::make_unique<CpuConfigSheet>(config, system, testNumber, IntegerFieldValidator())),
      m_prompter(std::move(prompter))
{
    setObjectName("CpuConfigSheet");
    setWindowTitle(CpuConfigSheet::kCaption);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("m_tabs");
    // Tab 0 is General and tab 1 + s is socket s. OnTabChanged and ShowFailure pass tab indexes to
    // and from the model as page numbers on this mapping.
    m_tabs->addTab(CreateGeneralPage(), Q(m_sheet->TabText(0)));
    for (size_t s = 0; s < m_sheet->SocketPageCount(); ++s)
        m_tabs->addTab(CreateSocketPage(s), Q(m_sheet->TabText(1 + s)));
    // Connected only after every tab exists. Adding the first tab changes the current index, and
    // OnTabChanged would otherwise read controls while pages are still being built.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CCpuConfigSheetDlg::OnTabChanged);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCpuConfigSheetDlg::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

CCpuConfigSheetDlg::~CCpuConfigSheetDlg() = default;

QWidget* CCpuConfigSheetDlg::CreateGeneralPage()
{
    CpuConfigGeneralPage& general = m_sheet->General();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_uncoreInTdp = new QCheckBox(CpuConfigGeneralPage::kUncoreCheckText, page);
    m_uncoreInTdp->setObjectName("chkUncoreInTdp");
    m_uncoreInTdp->setChecked(general.m_uncoreInTdp);
    layout->addWidget(m_uncoreInTdp);
    // Boxes are titled CPU_0, CPU_1 and so on only with two or more limit entries; a single entry
    // gets an untitled box.
    const bool several = general.m_limits.size() > 1;
    for (size_t s = 0; s < general.m_limits.size(); ++s) {
        auto* box = new QGroupBox(several ? QString("CPU_%1").arg(s) : QString(), page);
        auto* form = new QFormLayout(box);
        auto* pl1 = new QLineEdit(Q(general.m_limits[s].pl1Text), box);
        auto* pl2 = new QLineEdit(Q(general.m_limits[s].pl2Text), box);
        pl1->setObjectName(QString("editPl1_%1").arg(s));
        pl2->setObjectName(QString("editPl2_%1").arg(s));
        for (QLineEdit* edit : {pl1, pl2}) {
            edit->setMaxLength(CpuConfigGeneralPage::kPowerLimitRange.maxChars);
            edit->setEnabled(general.AreControlsEnabled());
        }
        form->addRow(CpuConfigGeneralPage::kPl1Label, pl1);
        form->addRow(CpuConfigGeneralPage::kPl2Label, pl2);
        layout->addWidget(box);
        // The pair order follows general.m_limits, which ReadControls and ShowFailure index by
        // position.
        m_limitEdits.emplace_back(pl1, pl2);
    }
    layout->addStretch();
    return page;
}

QWidget* CCpuConfigSheetDlg::CreateSocketPage(size_t socket)
{
    CpuConfigSocketPage& model = m_sheet->SocketPage(socket);
    SocketControls controls;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    controls.select = new QCheckBox(CpuConfigSocketPage::kSelectCheckText, page);
    controls.select->setObjectName("chkSelect");
    controls.select->setChecked(model.m_selected);
    layout->addWidget(controls.select);
    auto* group = new QGroupBox(CpuConfigSocketPage::kGroupText, page);
    auto* inner = new QVBoxLayout(group);
    auto* note = new QLabel(CpuConfigSocketPage::kNoteText, group);
    note->setWordWrap(true);
    inner->addWidget(note);
    auto* row = new QFormLayout;
    controls.powerLevel = new QComboBox(group);
    controls.powerLevel->setObjectName("cbPowerLevel");
    for (const std::string& text : model.PowerLevelTexts())
        controls.powerLevel->addItem(Q(text));
    controls.powerLevel->setCurrentIndex(model.m_powerLevelIndex);
    row->addRow(CpuConfigSocketPage::kPowerLevelLabel, controls.powerLevel);
    inner->addLayout(row);
    controls.cores = new COptionsTreeCtrl(group);
    controls.cores->setObjectName("treeCores");
    // Without core items the tree stays empty and coreGroup stays -1, which ReadControls takes as
    // nothing to read back.
    if (model.HasCoreItems())
        controls.coreGroup = FillCoreTree(controls.cores->Model(), model.m_cores);
    controls.cores->Rebuild();
    inner->addWidget(controls.cores);
    layout->addWidget(group);
    // Pushed before the toggled handler and UpdateSocketEnabling run, since both look up
    // m_socketControls.at(socket). Pages are built in socket order, so socket s sits at position
    // s.
    m_socketControls.push_back(controls);
    // The model is updated at once, so the enabling rules below judge the new selection.
    connect(controls.select, &QCheckBox::toggled, this, [this, socket](bool on) {
        m_sheet->SocketPage(socket).m_selected = on;
        UpdateSocketEnabling(socket);
    });
    UpdateSocketEnabling(socket);
    return page;
}

void CCpuConfigSheetDlg::UpdateSocketEnabling(size_t socket)
{
    const CpuConfigSocketPage& model = m_sheet->SocketPage(socket);
    SocketControls& controls = m_socketControls.at(socket);
    controls.cores->setEnabled(model.IsCoreTreeEnabled());
    controls.powerLevel->setEnabled(model.IsPowerLevelEnabled());
}

void CCpuConfigSheetDlg::ReadControls()
{
    CpuConfigGeneralPage& general = m_sheet->General();
    general.m_uncoreInTdp = m_uncoreInTdp->isChecked();
    // Bounded by both sizes, so a mismatch between edits and limit entries never indexes past
    // either one.
    for (size_t s = 0; s < m_limitEdits.size() && s < general.m_limits.size(); ++s) {
        general.m_limits[s].pl1Text = m_limitEdits[s].first->text().toStdString();
        general.m_limits[s].pl2Text = m_limitEdits[s].second->text().toStdString();
    }
    for (size_t s = 0; s < m_socketControls.size(); ++s) {
        CpuConfigSocketPage& model = m_sheet->SocketPage(s);
        const SocketControls& controls = m_socketControls[s];
        model.m_selected = controls.select->isChecked();
        // An empty combo reports -1, so the model keeps its own index.
        if (controls.powerLevel->count() > 0)
            model.m_powerLevelIndex = controls.powerLevel->currentIndex();
        if (controls.coreGroup >= 0)
            ReadCoreTree(controls.cores->Model(), controls.coreGroup, model.m_cores);
    }
}

void CCpuConfigSheetDlg::OnTabChanged(int page)
{
    ReadControls();
    if (auto failure = m_sheet->SelectPage(static_cast<size_t>(page)))
        ShowFailure(*failure);
}

void CCpuConfigSheetDlg::ShowFailure(const FieldFailure& failure)
{
    {
        // The blocker keeps the switch from re-entering OnTabChanged, which would read and check
        // the pages a second time.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(static_cast<int>(failure.page));
    }
    if (failure.page == 0) {
        // The failure names the kind of edit (PL1 or PL2); the sockets are checked in order,
        // so the first refused edit of that kind is the bad field.
        const bool pl1 = failure.controlId == CpuConfigGeneralPage::kPl1EditId;
        std::vector<IntegerEdit> edits;
        for (auto [pl1Edit, pl2Edit] : m_limitEdits)
            edits.push_back({pl1 ? pl1Edit : pl2Edit, CpuConfigGeneralPage::kPowerLimitRange});
        // Only edits of the failing kind are passed, one for each socket, in socket order.
        ReadIntegerEdits(edits, {});
    }
    // Without a prompter the sheet still moves to the bad page but shows no message.
    if (m_prompter)
        m_prompter(this, Q(failure.message));
}

void CCpuConfigSheetDlg::OnOk()
{
    ReadControls();
    // accept runs only when Ok returns no failure; otherwise the dialog stays open on the failing
    // page.
    if (auto failure = m_sheet->Ok()) {
        ShowFailure(*failure);
        return;
    }
    accept();
}

bool RunCpuConfigSheet(QWidget* parent, CTestConfig& config, System* system, int testNumber)
{
    CCpuConfigSheetDlg sheet(config, system, testNumber, WarningBoxPrompter(), parent);
    return sheet.exec() == QDialog::Accepted;
}
