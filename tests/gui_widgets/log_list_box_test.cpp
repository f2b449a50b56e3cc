/*
 * Checks CLogListBox on its own: the colour and background each line gets, where tab stops fall in
 * the painted text, and the context-menu commands Select All, Copy and Save To File. Each test
 * builds a fresh widget and adds lines with AddLine(colour, text). Save hooks on the widget stand
 * in for the file dialog and the error box, so both the success path and the failure path run
 * without user input.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gui/LogListBox.h"
#include "support/TempFolder.h"

namespace {

TEST(LogListBoxTest, LinesAreDrawnInTheirColoursOnWhite)
{
    CLogListBox log;
    // Each CR and LF becomes one space, so "a\r\nb" reads "a  b" after the time stamp; colour 22
    // must paint (238, 0, 0).
    log.AddLine(22, "a\r\nb");
    // A colour number with no table entry falls back to black, as row 1 checks.
    log.AddLine(30, "out of the table");
    log.AddLine(24, "workload");
    const QAbstractItemModel& items = *log.model();
    ASSERT_EQ(items.rowCount(), 3);
    EXPECT_TRUE(items.index(0, 0).data().toString().endsWith("a  b"));
    EXPECT_EQ(items.index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(238, 0, 0));
    EXPECT_EQ(items.index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    EXPECT_EQ(items.index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 128));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(items.index(row, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
}

TEST(LogListBoxTest, TabsStopEveryEightWidthsOfTheLetterC)
{
    CLogListBox log;
    log.resize(900, 80);
    log.AddLine(1, "\tX");
    const QFontMetrics metrics(log.font());
    // The stop width is eight advances of 'c' in the widget's own font, so it changes with the
    // font.
    const int stop = 8 * metrics.horizontalAdvance(QLatin1Char('c'));
    ASSERT_EQ(log.TabStopDistance(), stop);
    log.show();
    QApplication::processEvents();
    const QImage image = log.viewport()->grab().toImage();
    // The X after the time stamp starts at the first stop past the stamp's text.
    const QString stamp = log.model()->index(0, 0).data().toString().section('\t', 0, 0);
    // Text starts 2 pixels inside the item rectangle, which is the margin this test assumes.
    const int text = log.visualRect(log.model()->index(0, 0)).left() + 2;
    // The next stop past the stamp: with a stamp 130 pixels wide and a stop of 56, 130 / 56 = 2,
    // plus 1 gives 3 stops, 168 pixels past the text start.
    const int expected = text + (metrics.horizontalAdvance(stamp) / stop + 1) * stop;
    int first = -1;
    // Scans right from just after the stamp, within one text line's height, for the first dark
    // pixel, which is the left edge of the X.
    for (int x = text + metrics.horizontalAdvance(stamp) + 1; x < image.width() && first < 0; ++x)
        for (int y = 0; y < metrics.height() && first < 0; ++y)
            if (qGray(image.pixel(x, y)) < 128)
                first = x;
    // Two pixels of slack cover glyph side bearings and antialiasing.
    EXPECT_NEAR(first, expected, 2);
}

TEST(LogListBoxTest, ContextCommandsSelectCopyAndSave)
{
    CLogListBox log;
    log.EnableContextMenu(true);
    log.SetSaveName("KLF_message");
    log.AddLine(1, "first\tline");
    log.AddLine(1, "second");
    QStringList texts;
    for (const QAction* action : log.findChildren<QAction*>())
        texts << action->text();
    // The three actions exist, and in this order, only after EnableContextMenu(true).
    EXPECT_EQ(texts, (QStringList{"Select &All", "&Copy", "&Save To File..."}));

    log.findChild<QAction*>("actSelectAll")->trigger();
    EXPECT_EQ(log.selectionModel()->selectedIndexes().size(), 2);
    log.findChild<QAction*>("actCopy")->trigger();
    const QString copied = QApplication::clipboard()->text();
    // Copy turns tabs into spaces and ends every line with CRLF; the second row is compared whole
    // because it begins with its own time stamp.
    EXPECT_TRUE(copied.endsWith("first line\r\n" + log.model()->index(1, 0).data().toString() + "\r\n"))
        << copied.toStdString();

    TempFolder folder;
    QString offered;
    const auto file = folder.Path() / "saved.log";
    // Replaces the save dialog: it records the name offered to it and returns a path inside the
    // temporary folder.
    log.m_chooseSaveFile = [&](const QString& suggested) {
        offered = suggested;
        return QString::fromStdString(file.string());
    };
    QStringList errors;
    log.m_showError = [&](const QString& text) { errors << text; };
    log.findChild<QAction*>("actSaveToFile")->trigger();
    EXPECT_EQ(offered, "KLF_message");
    std::ifstream in(file, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Unlike Copy, saving writes the tab unchanged.
    EXPECT_NE(saved.find("first\tline\r\n"), std::string::npos) << "the file keeps tabs";
    EXPECT_TRUE(errors.isEmpty());

    // The "no" directory does not exist, so opening the file fails and the error hook receives the
    // message.
    log.m_chooseSaveFile = [&](const QString&) { return QString::fromStdString((folder.Path() / "no/such").string()); };
    log.findChild<QAction*>("actSaveToFile")->trigger();
    EXPECT_EQ(errors, QStringList{"Log file open error (ERR:2)."});
}

}  // namespace
