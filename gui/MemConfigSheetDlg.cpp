/*
 * Builds a tabbed Qt dialog over a MemConfigSheet model, where tab 0 edits the general settings
 * and tab 1 + s edits socket s. Most controls are copied into the model only by ReadControls,
 * which runs before each validation. The block-size combo and each socket's select box write to
 * the model at once, because UpdateEnabling reads its rules from the model. Validation runs when
 * the tab changes and on OK. A FieldFailure sends the user back to its page, focuses or re-reads
 * the named field where it can, and passes the message to the injected prompter; a missing
 * prompter or chooser just skips that step.
 */
#include "gui/MemConfigSheetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/IntegerEdits.h"
#include "gui/OptionsTreeCtrl.h"
#include "gui/model/ConfigSheetCoreTree.h"
#include "gui/model/ConfigSheetParts.h"

namespace {

// Converts model strings to QString, reading the bytes as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The sheet model is created before any page so the page builders can seed their controls from it.
// Tabs must stay in order, general first and then sockets by number, because ShowFailure maps a
// failure on page p to m_socketControls[p - 1].
CMemConfigSheetDlg::CMemConfigSheetDlg(CTestConfig& config, System* system, SheetPrompter prompter,
                                       FolderChooser chooser, QWidget* parent)
    : QDialog(parent),
      m_sheet(std::make_unique<MemConfigSheet>(config, system, IntegerFieldValidator())),
      m_prompter(std::move(prompter)),
      m_chooser(std::move(chooser))
{
    setObjectName("MemConfigSheet");
    setWindowTitle(MemConfigSheet::kCaption);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("m_tabs");
    m_tabs->addTab(CreateGeneralPage(), Q(m_sheet->TabText(0)));
    // Socket s lands at tab 1 + s and at m_socketControls[s].
    for (size_t s = 0; s < m_sheet->SocketPageCount(); ++s)
        m_tabs->addTab(CreateSocketPage(s), Q(m_sheet->TabText(1 + s)));
    // This is connected only after every tab exists, so the currentChanged emitted when the first
    // tab is added never reaches OnTabChanged while controls are still missing.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMemConfigSheetDlg::OnTabChanged);
    // This runs once all pages exist because it walks every socket's controls, and it sets the
    // starting enabled states from the model.
    UpdateEnabling();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through OnOk rather than accept, so a validation failure can keep the dialog open.
    // Cancel rejects at once with no validation.
    connect(buttons, &QDialogButtonBox::accepted, this, &CMemConfigSheetDlg::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

CMemConfigSheetDlg::~CMemConfigSheetDlg() = default;

QWidget* CMemConfigSheetDlg::CreateGeneralPage()
{
    MemConfigGeneralPage& general = m_sheet->General();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(MemConfigGeneralPage::kGroupText, page);
    auto* form = new QFormLayout(group);
    m_blockSize = new QComboBox(group);
    m_blockSize->setObjectName("cbBlockSize");
    for (const auto& entry : MemConfigGeneralPage::kBlockSizes)
        m_blockSize->addItem(entry.text);
    // Combo indices come straight from the model and go straight back in ReadControls, so the item
    // order must match kBlockSizes (and kPmemFileSizes below).
    m_blockSize->setCurrentIndex(general.m_blockSizeIndex);
    m_userBlock = new QLineEdit(Q(general.m_userBlockText), group);
    m_userBlock->setObjectName("editUserBlock");
    // This caps only the typed length; a value outside the range comes back from the sheet as a
    // FieldFailure naming kUserBlockEditId.
    m_userBlock->setMaxLength(MemConfigGeneralPage::kUserBlockRange.maxChars);
    m_pmemSize = new QComboBox(group);
    m_pmemSize->setObjectName("cbPmemSize");
    for (const auto& entry : MemConfigGeneralPage::kPmemFileSizes)
        m_pmemSize->addItem(entry.text);
    m_pmemSize->setCurrentIndex(general.m_pmemSizeIndex);
    // Each row packs the field, then its unit label, then a stretch, so both stay at the left of
    // the form row.
    auto withSuffix = [group](QWidget* field, const char* suffix) {
        auto* row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(new QLabel(suffix, group));
        row->addStretch();
        return row;
    };
    form->addRow("Memory Block Size:", withSuffix(m_blockSize, "per thread"));
    form->addRow("User Block Size:", withSuffix(m_userBlock, "MB"));
    form->addRow("Pmem File Size:", withSuffix(m_pmemSize, "per thread"));
    layout->addWidget(group);
    layout->addStretch();
    // This is connected after the starting index is set, so construction fires no change. The
    // index is written to the model at once because the user-block edit's enabled state is derived
    // from the general page.
    connect(m_blockSize, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_sheet->General().m_blockSizeIndex = index;
        UpdateEnabling();
    });
    return page;
}

QWidget* CMemConfigSheetDlg::CreateSocketPage(size_t socket)
{
    // Controls are gathered in a local struct and appended at the end. The constructor builds
    // sockets in order 0, 1, ..., so the vector index equals the socket number.
    MemConfigSocketPage& model = m_sheet->SocketPage(socket);
    SocketControls controls;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    controls.select = new QCheckBox(MemConfigSocketPage::kSelectCheckText, page);
    controls.select->setObjectName("chkSelect");
    controls.select->setChecked(model.m_selected);
    layout->addWidget(controls.select);
    auto* group = new QGroupBox(MemConfigSocketPage::kGroupText, page);
    auto* inner = new QVBoxLayout(group);
    auto* note = new QLabel(MemConfigSocketPage::kNoteText, group);
    note->setWordWrap(true);
    inner->addWidget(note);
    auto* row = new QFormLayout;
    controls.powerLevel = new QComboBox(group);
    controls.powerLevel->setObjectName("cbPowerLevel");
    for (const std::string& text : MemConfigSocketPage::PowerLevelTexts())
        controls.powerLevel->addItem(Q(text));
    controls.powerLevel->setCurrentIndex(model.m_powerLevelIndex);
    row->addRow(MemConfigSocketPage::kPowerLevelLabel, controls.powerLevel);
    inner->addLayout(row);
    auto* trees = new QHBoxLayout;
    // Each tree is filled from the model's core list. The int that FillCoreTree returns is kept in
    // memGroup or pmemGroup and handed back to ReadCoreTree when the choice is read out.
    auto addTree = [&](const char* label, const char* name, const std::vector<int>& cores, int& groupItem) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(label, group));
        auto* tree = new COptionsTreeCtrl(group);
        tree->setObjectName(name);
        groupItem = FillCoreTree(tree->Model(), cores);
        tree->Rebuild();
        column->addWidget(tree);
        trees->addLayout(column);
        return tree;
    };
    controls.memCores = addTree(MemConfigSocketPage::kMemoryTreeLabel, "treeMemCores", model.m_memCores, controls.memGroup);
    controls.pmemCores = addTree(MemConfigSocketPage::kPmemTreeLabel, "treePmemCores", model.m_pmemCores, controls.pmemGroup);
    inner->addLayout(trees);
    inner->addWidget(new QLabel(MemConfigSocketPage::kPmemPathLabel, group));
    auto* pathRow = new QHBoxLayout;
    controls.pmemPath = new QLineEdit(Q(model.m_pmemPath), group);
    controls.pmemPath->setObjectName("editPmemPath");
    controls.browse = new QPushButton("...", group);
    controls.browse->setObjectName("btnBrowse");
    pathRow->addWidget(controls.pmemPath);
    pathRow->addWidget(controls.browse);
    inner->addLayout(pathRow);
    layout->addWidget(group);
    // The edit's pointer is copied for the lambda because controls is a local that is gone once
    // this function returns.
    QLineEdit* path = controls.pmemPath;
    // With no chooser the button does nothing, and an empty result leaves the typed path
    // unchanged.
    connect(controls.browse, &QPushButton::clicked, this, [this, path] {
        if (!m_chooser)
            return;
        const QString chosen = m_chooser(this, path->text());
        if (!chosen.isEmpty())
            path->setText(chosen);
    });
    // The model must hold the new state before UpdateEnabling runs, since every enabled state is
    // derived from the model.
    connect(controls.select, &QCheckBox::toggled, this, [this, socket](bool on) {
        m_sheet->SocketPage(socket).m_selected = on;
        UpdateEnabling();
    });
    m_socketControls.push_back(controls);
    return page;
}

void CMemConfigSheetDlg::UpdateEnabling()
{
    // Enabled states are read only from the model, never from the widgets, so callers update the
    // model first.
    m_userBlock->setEnabled(m_sheet->General().IsUserBlockEnabled());
    for (size_t s = 0; s < m_socketControls.size(); ++s) {
        const MemConfigSocketPage& model = m_sheet->SocketPage(s);
        SocketControls& controls = m_socketControls[s];
        // Both core trees share one rule, as do the path edit and its browse button.
        controls.memCores->setEnabled(model.AreCoreTreesEnabled());
        controls.pmemCores->setEnabled(model.AreCoreTreesEnabled());
        controls.powerLevel->setEnabled(model.IsPowerLevelEnabled());
        controls.pmemPath->setEnabled(model.IsPmemPathEnabled());
        controls.browse->setEnabled(model.IsPmemPathEnabled());
    }
}

void CMemConfigSheetDlg::ReadControls()
{
    // Copies every control into the model, including the write-through ones. Validation reads only
    // the model, so this must run before SelectPage and Ok.
    MemConfigGeneralPage& general = m_sheet->General();
    general.m_blockSizeIndex = m_blockSize->currentIndex();
    general.m_userBlockText = m_userBlock->text().toStdString();
    general.m_pmemSizeIndex = m_pmemSize->currentIndex();
    for (size_t s = 0; s < m_socketControls.size(); ++s) {
        MemConfigSocketPage& model = m_sheet->SocketPage(s);
        const SocketControls& controls = m_socketControls[s];
        model.m_selected = controls.select->isChecked();
        model.m_powerLevelIndex = controls.powerLevel->currentIndex();
        // ReadCoreTree gets back the group value that FillCoreTree returned for the same tree when
        // the page was built.
        ReadCoreTree(controls.memCores->Model(), controls.memGroup, model.m_memCores);
        ReadCoreTree(controls.pmemCores->Model(), controls.pmemGroup, model.m_pmemCores);
        model.m_pmemPath = controls.pmemPath->text().toStdString();
    }
}

// The newly shown tab's index goes to the sheet. On a failure, ShowFailure puts the user back on
// the failing page.
void CMemConfigSheetDlg::OnTabChanged(int page)
{
    ReadControls();
    if (auto failure = m_sheet->SelectPage(static_cast<size_t>(page)))
        ShowFailure(*failure);
}

void CMemConfigSheetDlg::ShowFailure(const FieldFailure& failure)
{
    {
        // Signals are blocked while switching back so this setCurrentIndex does not re-enter
        // OnTabChanged and validate again. The blocker's scope ends before the prompt.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(static_cast<int>(failure.page));
    }
    // A user-block failure hands the edit and its range to ReadIntegerEdits, and a Pmem path
    // failure focuses that socket's edit. Example: failure.page 2 names socket 1, so
    // m_socketControls[1].pmemPath gets focus; page 0, or a page past the last socket, focuses
    // nothing.
    if (failure.controlId == MemConfigGeneralPage::kUserBlockEditId)
        ReadIntegerEdits({{m_userBlock, MemConfigGeneralPage::kUserBlockRange}}, {});
    else if (failure.controlId == MemConfigSocketPage::kPmemPathEditId && failure.page >= 1 &&
             failure.page - 1 < m_socketControls.size())
        m_socketControls[failure.page - 1].pmemPath->setFocus();
    // Without a prompter the tab still switches back, but no message is shown.
    if (m_prompter)
        m_prompter(this, Q(failure.message));
}

void CMemConfigSheetDlg::OnOk()
{
    // Every tab's controls are read, not only the current one's, before m_sheet->Ok() checks the
    // model; on failure the dialog stays open on the failing page.
    ReadControls();
    if (auto failure = m_sheet->Ok()) {
        ShowFailure(*failure);
        return;
    }
    accept();
}

bool RunMemConfigSheet(QWidget* parent, CTestConfig& config, System* system)
{
    // Builds a stack dialog with the default prompter and folder chooser; exec blocks until OK
    // succeeds or the dialog is rejected.
    CMemConfigSheetDlg sheet(config, system, WarningBoxPrompter(), DialogFolderChooser(), parent);
    return sheet.exec() == QDialog::Accepted;
}
