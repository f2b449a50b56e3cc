/*
 * Tests the Qt item models for the monitor page apart from any view: two tree models for the CPU
 * and memory reports and one grid model for the threads. The fixture starts the simulated server,
 * builds a MonitorPage with a timer that does nothing, initialises it, then wraps its CPU tree,
 * memory tree and grid in the models. Ticks happen only when Tick is called: it moves the
 * simulated clock forward one second, asks the page for the cells that changed and applies each
 * list of changes to its model. The tests check structure, headers and roles, that dataChanged is
 * raised for the listed cells only, and that changes to a cell show on the next data call.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "gui/Colors.h"
#include "gui/MonitorGridModel.h"
#include "gui/MonitorTreeModel.h"
#include "gui/model/MonitorPage.h"
#include "platform/sim/ProcessorDynamics.h"
#include "support/StartedSystemFixture.h"

namespace {

// A timer that never fires, so only calls to Tick advance the page.
class NullTimer : public MonitorTimer {
public:
    void Start(int) override {}
    void Stop() override {}
};

class MonitorModelsTest : public StartedSystemFixture {
protected:
    NullTimer timer;
    std::unique_ptr<MonitorPage> page;
    std::unique_ptr<MonitorTreeModel> cpu;
    std::unique_ptr<MonitorTreeModel> mem;
    std::unique_ptr<MonitorGridModel> grid;

    void SetUp() override
    {
        StartSystem("server");
        page = std::make_unique<MonitorPage>(TheSystem(), timer);
        // The page is initialised before the models are built, so they see its trees already
        // filled.
        page->Initialise();
        cpu = std::make_unique<MonitorTreeModel>(
            page->CpuTree(), std::vector<MonitorColumn>(kMonitorCpuColumns.begin(), kMonitorCpuColumns.end()));
        mem = std::make_unique<MonitorTreeModel>(
            page->MemTree(), std::vector<MonitorColumn>(kMonitorMemColumns.begin(), kMonitorMemColumns.end()));
        grid = std::make_unique<MonitorGridModel>(page->Grid(), page->GridColumns());
    }
    void TearDown() override
    {
        // Released in reverse order of creation, so the models go before the page they were built
        // from.
        grid.reset();
        mem.reset();
        cpu.reset();
        page.reset();
        StartedSystemFixture::TearDown();
    }
    void LoadSocket(int socket)
    {
        // Sets full activity on every logical processor in the given socket and leaves the others
        // as they are.
        for (int lp = 0; lp < machine->ProcessorCount(); ++lp)
            if (machine->Processor(lp).socket == socket)
                platform::sim::SetActivity(*machine, lp, 1.0);
    }
    MonitorChanges Tick()
    {
        // Advances one simulated second, so the page has a whole interval to measure.
        machine->AdvanceMicroseconds(1'000'000);
        MonitorChanges changes = page->Tick();
        cpu->Apply(changes.cpuTree);
        mem->Apply(changes.memTree);
        grid->Apply(changes.grid);
        return changes;
    }
    static QString Text(const QAbstractItemModel& model, const QModelIndex& at) { return model.data(at).toString(); }
};

TEST_F(MonitorModelsTest, StructureHeadersAndRoles)
{
    ASSERT_EQ(cpu->rowCount(), 2);
    // The CPU tree has one row per socket (two on the server) and 18 columns.
    EXPECT_EQ(cpu->columnCount(), 18);
    EXPECT_EQ(Text(*cpu, cpu->index(0, 0)), "CPU_0");
    const QModelIndex group = cpu->index(1, 0);
    EXPECT_EQ(cpu->rowCount(group), static_cast<int>(page->CpuTree()[1].children.size()));
    const QModelIndex child = cpu->index(1, 0, group);
    EXPECT_EQ(cpu->parent(child), group);
    EXPECT_EQ(Text(*cpu, child), QString::fromStdString(page->CpuTree()[1].children[1].Name()));
    // Group rows are bold; child rows have no font of their own, so the view's font applies.
    EXPECT_TRUE(cpu->data(group, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(cpu->data(child, Qt::FontRole).isValid());
    EXPECT_EQ(cpu->data(cpu->index(0, 0), Qt::ToolTipRole).toString(), "CPU_0");

    EXPECT_EQ(cpu->headerData(1, Qt::Horizontal).toString(), "Core\nFrequency");
    // Of the last two columns, only column 17 has a header icon.
    EXPECT_TRUE(cpu->headerData(17, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_FALSE(cpu->headerData(16, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_EQ(cpu->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(mem->headerData(3, Qt::Horizontal).toString(), "Read\nBW");
    EXPECT_EQ(Text(*mem, mem->index(mem->rowCount() - 1, 0)), "PCH");

    EXPECT_EQ(grid->rowCount(), static_cast<int>(page->Grid().size()));
    EXPECT_EQ(Text(*grid, grid->index(0, 0)), " CPU0_T0");
    EXPECT_EQ(grid->headerData(1, Qt::Horizontal).toString(), "Usage");
    // The grid's name column has no bar; column 2 has one, in the colour MonitorBarColors[1].
    EXPECT_EQ(grid->Bar(grid->index(0, 0)), nullptr);
    ASSERT_NE(grid->Bar(grid->index(0, 2)), nullptr);
    EXPECT_EQ(grid->Bar(grid->index(0, 2))->color, MonitorBarColors[1]);
}

TEST_F(MonitorModelsTest, ATickRepaintsOnlyTheListedCellsAndShowsTheLoad)
{
    // A first tick before the load sets the baseline, so the next tick measures only the loaded
    // second.
    Tick();
    LoadSocket(1);
    QSignalSpy cpuSpy(cpu.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy gridSpy(grid.get(), &QAbstractItemModel::dataChanged);
    const MonitorChanges changes = Tick();

    // Every signal names one cell that the tick listed.
    ASSERT_FALSE(changes.cpuTree.empty());
    EXPECT_EQ(cpuSpy.count(), static_cast<int>(changes.cpuTree.size()));
    for (const auto& args : cpuSpy) {
        const auto from = args[0].value<QModelIndex>();
        // top-left equals bottom-right, so each signal covers a single cell.
        EXPECT_EQ(from, args[1].value<QModelIndex>());
    }
    EXPECT_EQ(gridSpy.count(), static_cast<int>(changes.grid.size()));

    // The loaded socket's group shows the model's text, the idle one stays lower.
    const int utilisation = MonitorColumnIndex(kMonitorCpuColumns, 3);
    const QString loaded = Text(*cpu, cpu->index(1, utilisation));
    EXPECT_EQ(loaded, QString::fromStdString(page->CpuTree()[1].items[3].text));
    EXPECT_FALSE(loaded.isEmpty());
    EXPECT_EQ(loaded, "100.00 %");
    EXPECT_NE(Text(*cpu, cpu->index(0, utilisation)), loaded);

    // Grid: socket 1's usage bar is full, its caption is the cell's text.
    int row = 0;
    // Searches for the first grid row on socket 1; the server is known to have one.
    while (page->Grid()[static_cast<size_t>(row)].socket != 1)
        ++row;
    const MonitorBar* usage = grid->Bar(grid->index(row, 1));
    ASSERT_NE(usage, nullptr);
    // Socket 1 ran at full load, so its usage bar must be above 90.
    EXPECT_GT(usage->value, 90);
    EXPECT_EQ(Text(*grid, grid->index(row, 1)), QString::fromStdString(usage->caption));
}

TEST_F(MonitorModelsTest, RedTextAndAlertIconFollowTheCell)
{
    // The cell is changed directly in the page, without a tick, so the model must read the cell
    // afresh on each data call.
    MonitorCell& cell = page->CpuTree()[0].items[17];
    cell.red = true;
    cell.alert = true;
    const QModelIndex at = cpu->index(0, 17);
    // The red flag turns into the converted kMonitorRed colour, which must equal pure red.
    EXPECT_EQ(cpu->data(at, Qt::ForegroundRole).value<QColor>(), ColorFromColorref(kMonitorRed));
    EXPECT_EQ(cpu->data(at, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_TRUE(cpu->data(at, Qt::DecorationRole).isValid());
    cell.alert = false;
    // The icon shows only while alert is set.
    EXPECT_FALSE(cpu->data(at, Qt::DecorationRole).isValid());
}

}  // namespace
