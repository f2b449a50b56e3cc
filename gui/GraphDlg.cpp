/*
 * Builds the Graph page: a control row, a stack of per-socket chart forms, and a tab bar that
 * switches the stack. One timer drives every form, and on each tick every form samples processor
 * and memory and adds points. Construction adds a form per socket and applies the label and marker
 * boxes. It then flips the running flag off and primes each form with two sample rounds a pause
 * apart.
 */
#include "gui/GraphDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <thread>

#include "gui/GraphForm.h"
#include "gui/SocketTabBar.h"
#include "gui/model/UpdateIntervalTable.h"
#include "hw/System.h"

namespace {
// With two rounds and 200 ms pauses, the constructor blocks for about 400 ms unless a different
// sleeper is passed.
constexpr int kPrimingRounds = 2;
constexpr int kPrimingPauseMs = 200;
}  // namespace

void CGraphDlg::SleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

CGraphDlg::CGraphDlg(System& system, QWidget* parent, Sleeper sleeper)
    : QWidget(parent), m_system(system), m_sleep(std::move(sleeper))
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CGraphDlg::OnTimer);
    CreateControls();
    CreateForms();
    // Only forms whose charts were built get tabs, so tab 0 exists only when at least one form was
    // added.
    if (!m_forms.empty())
        m_tabBar->setCurrentIndex(0);
    OnShowLabels();
    OnShowMarkers();
    // m_bRunning starts true, so this first toggle turns it off, labels the button Start and stops
    // the timer, which has not yet started.
    OnStartStop();  // the page starts stopped
    for (int round = 0; round < kPrimingRounds; ++round) {
        for (CGraphForm* form : m_forms) {
            form->SampleCpu();
            form->SampleMem();
        }
        m_sleep(kPrimingPauseMs);
    }
}

void CGraphDlg::CreateControls()
{
    m_chkLabels = new QCheckBox("Show Labels", this);
    m_chkLabels->setObjectName("m_chkShowLabels");
    m_chkMarkers = new QCheckBox("Show Markers", this);
    m_chkMarkers->setObjectName("m_chkShowMarkers");
    auto* intervalLabel = new QLabel("Update Interval (ms):", this);
    m_cbInterval = new QComboBox(this);
    m_cbInterval->setObjectName("m_cbInterval");
    // Combo rows match UpdateIntervalTable one to one, so a row index is the same table index that
    // IntervalMs() reads.
    for (int ms : UpdateIntervalTable)
        m_cbInterval->addItem(QString::number(ms));
    // This is selected before the currentIndexChanged connection exists, so setting the starting
    // index triggers no restart.
    m_cbInterval->setCurrentIndex(m_nIntervalIndex);
    m_btnView = new QToolButton(this);
    m_btnView->setObjectName("m_btnView");
    m_btnView->setText("&View");
    m_btnView->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu("Graph View Menu", m_btnView);
    QAction* reset = menu->addAction("&Reset All Data");
    reset->setObjectName("actResetAllData");
    m_btnView->setMenu(menu);
    m_btnStartStop = new QPushButton("Start &Graph", this);
    m_btnStartStop->setObjectName("m_btnStartGraph");

    auto* top = new QGridLayout;
    top->addWidget(m_chkLabels, 0, 0);
    top->addWidget(m_chkMarkers, 1, 0);
    top->addWidget(intervalLabel, 0, 1, 2, 1);
    top->addWidget(m_cbInterval, 0, 2, 2, 1);
    top->addWidget(m_btnView, 0, 3, 2, 1);
    top->addWidget(m_btnStartStop, 0, 4, 2, 1);
    top->setColumnMinimumWidth(3, 60);
    top->setColumnStretch(5, 1);
    top->setHorizontalSpacing(16);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName("m_wndFrame");
    m_stack->setFrameShape(QFrame::Box);
    m_tabBar = new CSocketTabBar(this);
    m_tabBar->setObjectName("m_pTabCtrl");
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(m_stack, 1);
    page->addWidget(m_tabBar);
    page->setSpacing(0);

    // Tab and stack indexes stay aligned because AddForm adds a stack page and its tab together.
    connect(m_tabBar, &QTabBar::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
    connect(m_chkLabels, &QCheckBox::toggled, this, &CGraphDlg::OnShowLabels);
    connect(m_chkMarkers, &QCheckBox::toggled, this, &CGraphDlg::OnShowMarkers);
    connect(m_cbInterval, &QComboBox::currentIndexChanged, this, &CGraphDlg::OnSelchangeInterval);
    connect(m_btnStartStop, &QPushButton::clicked, this, &CGraphDlg::OnStartStop);
    connect(reset, &QAction::triggered, this, &CGraphDlg::ResetAllData);
}

void CGraphDlg::CreateForms()
{
    for (unsigned s = 0; s < m_system.GetSocketCount(); ++s)
        AddForm(s);
}

bool CGraphDlg::AddForm(unsigned socket)
{
    auto* form = new CGraphForm(m_system, m_stack);
    // A form whose chart cannot be built is deleted before it gets a tab or a stack page.
    if (!form->InitChart(socket)) {
        delete form;
        return false;
    }
    form->setObjectName(QString("m_graphForm%1").arg(socket));
    m_stack->addWidget(form);
    // The tab text uses the socket number rather than the tab index, so the labels stay right when
    // a socket was skipped.
    m_tabBar->addTab(QString::asprintf("SKT %u", socket));
    m_forms.push_back(form);
    return true;
}

int CGraphDlg::IntervalMs() const { return UpdateIntervalTable[static_cast<size_t>(m_nIntervalIndex)]; }

void CGraphDlg::OnTimer()
{
    for (CGraphForm* form : m_forms) {
        form->SampleCpu();
        form->SampleMem();
        form->AddPoints();
    }
}

void CGraphDlg::OnStartStop()
{
    m_bRunning = !m_bRunning;
    if (!m_bRunning) {
        m_btnStartStop->setText("Start &Graph");
        m_timer->stop();
    } else {
        m_btnStartStop->setText("Stop &Graph");
        RestartTimer();
    }
}

void CGraphDlg::OnSelchangeInterval(int index)
{
    // A combo box reports -1 when it has no current item; the last valid interval is kept then.
    if (index < 0)
        return;
    m_nIntervalIndex = index;
    // A stopped graph only records the choice; the next start uses it.
    if (m_bRunning)
        RestartTimer();
}

void CGraphDlg::RestartTimer()
{
    // Restarting makes the new period count from now.
    m_timer->stop();
    m_timer->start(IntervalMs());
}

void CGraphDlg::OnShowLabels()
{
    for (CGraphForm* form : m_forms)
        form->SetLabelsVisible(m_chkLabels->isChecked());
}

void CGraphDlg::OnShowMarkers()
{
    for (CGraphForm* form : m_forms)
        form->SetMarkersVisible(m_chkMarkers->isChecked());
}

void CGraphDlg::ResetAllData()
{
    for (CGraphForm* form : m_forms)
        form->ResetData();
}
