#pragma once
#include <QAbstractListModel>
#include <QAction>
#include <QList>
#include <QListView>
#include <QTimer>
#include <functional>
#include <string_view>

#include "engine/LogQueue.h"
#include "gui/model/MessageLogModel.h"

// The stored lines of the message log as a Qt list model: the text after the colour
// characters, drawn in the colours they index.
class CLogItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    CLogItemModel(MessageLogModel& lines, size_t lineLimit, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends through the line model, telling the views what changed.
    int AddLine(const QueuedLogLine& line);
    void ResetContent();

private:
    MessageLogModel& m_lines;
    size_t m_lineLimit;
};

// The message log: time-stamped lines coloured by their index. Any thread writes to Sink(),
// which never waits; the GUI thread moves the waiting lines into the list on a short timer.
class CLogListBox : public QListView {
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 100;
    static constexpr size_t kLineLimit = 30000;

    explicit CLogListBox(QWidget* parent = nullptr);

    // The sink of worker threads.
    ILogSink& Sink() { return m_queue; }
    // Adds a line on the GUI thread, after every line still waiting; its index or -1.
    int AddLine(int colourIndex, std::string_view text);
    // Moves the waiting lines into the list.
    void DrainQueue();
    void ResetContent();
    const MessageLogModel& Lines() const { return m_lines; }

    // The commands of the context menu.
    void SelectAll();
    void Copy();
    void SaveToFile();
    // Offers the "MsgLog" context menu when set.
    void EnableContextMenu(bool enable) { m_bContextMenu = enable; }
    void SetSaveName(const std::string& name) { m_lines.m_strSaveName = name; }
    // Tabs in a line stop every kTabChars widths of the letter c of the list's font.
    static constexpr int kTabChars = 8;
    int TabStopDistance() const;

    // Asks for the file to save to (empty: cancelled) and shows an error; tests replace them.
    std::function<QString(const QString& suggestedName)> m_chooseSaveFile;
    std::function<void(const QString& text)> m_showError;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CLogQueue m_queue;
    MessageLogModel m_lines;
    CLogItemModel* m_items;
    QTimer m_drainTimer;
    bool m_bContextMenu = false;
    // "Select &All", "&Copy", "&Save To File..."
    QList<QAction*> m_contextActions;
};
