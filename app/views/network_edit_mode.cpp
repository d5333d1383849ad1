#include "app/views/network_edit_mode.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUndoStack>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/document/data_files.h"
#include "app/document/file_safety.h"
#include "app/document/private_folder.h"
#include "app/document/run_recorder.h"
#include "app/document/trellwick_doc.h"
#include "app/views/waypoint_network_view.h"
#include "network/waypoint_network.h"
#include "script/script_debugger.h"
#include "sim/point_of_interest.h"

namespace {

// A new point of interest is as large as most of the demo's.
constexpr float kNewPointRadius = 2.0f;
// A new waypoint with no other to take after.
constexpr float kNewWaypointRadius = 1.5f;
// Pixels of slack around a small figure, so a waypoint a few pixels wide can still be taken.
constexpr double kSlack = 4.0;
constexpr double kHandleRadius = 4.0;
// Figures further out than this are off any screen; drawing them would only feed the painter huge numbers.
constexpr double kFarPixels = 1e6;

const QColor kHover(255, 140, 0);
const QColor kHandle(30, 90, 200);
const QColor kGhost(90, 90, 90);
const QColor kTarget(20, 160, 60);

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePlace(const Vector3& a, const Vector3& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

double Distance(const QPointF& a, const QPointF& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double SegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF ab = b - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    double t = length2 > 0.0 ? ((p.x() - a.x()) * ab.x() + (p.y() - a.y()) * ab.y()) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return Distance(p, a + t * ab);
}

bool Near(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::fabs(p.x()) < kFarPixels &&
           std::fabs(p.y()) < kFarPixels;
}

// Of two edges to one destination with the same cost and flag the reader keeps the first; the draft does
// the same, so that it stays what the world reads from it.
void DropRepeatedEdges(cWaypoint& waypoint) {
    std::vector<cNetworkEdge> kept;
    kept.reserve(waypoint.m_edges.size());
    for (const cNetworkEdge& edge : waypoint.m_edges) {
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const cNetworkEdge& k) {
            return k.m_destination == edge.m_destination && SameBits(k.m_costModifier, edge.m_costModifier) &&
                   k.m_open == edge.m_open;
        });
        if (!repeated) {
            kept.push_back(edge);
        }
    }
    waypoint.m_edges = std::move(kept);
}

// Whether `path` lies in one of the program's private folders ("trellwick-PID-XXXXXX" in the temporary
// folder).
bool InPrivateFolder(const std::string& path) {
    const std::string prefix = TemporaryFolder() + "/trellwick-";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Paints the edit mode's marks over the network view's viewport; the mouse goes through it to the viewport.
class CEditOverlay : public QWidget {
public:
    CEditOverlay(CNetworkEditMode& mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("networkEditOverlay"));
    }

protected:
    // The overlay covers the viewport exactly; a viewport scrolled with QWidget::scroll moves its children,
    // and this one goes back at once.
    void moveEvent(QMoveEvent*) override {
        if (pos() != QPoint(0, 0)) {
            move(0, 0);
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_mode.Paint(painter);
    }

private:
    CNetworkEditMode& m_mode;
};

}  // namespace

struct WaypointChange {
    UniqueId id;
    std::optional<cWaypoint> before;
    std::optional<cWaypoint> after;
};

struct PointChange {
    UniqueId id;
    std::optional<wpn::PointRecord> before;
    std::optional<wpn::PointRecord> after;
};

// One gesture's changes to the draft, each waypoint and point with what it was before and after; undo puts
// back the first, redo the second, and either gives the world the network as it then is.
class CDraftCommand : public QUndoCommand {
public:
    CDraftCommand(CNetworkEditMode& mode, const QString& text, std::vector<WaypointChange> waypoints,
                  std::vector<PointChange> points)
        : QUndoCommand(text), m_mode(mode), m_waypoints(std::move(waypoints)), m_points(std::move(points)) {}

    void redo() override { Put(false); }
    void undo() override { Put(true); }

    // Only the draft, as the command leaves it one way or the other; the world is not asked.
    void Set(bool before) const {
        NetworkDraft& draft = m_mode.m_draft;
        for (const WaypointChange& change : m_waypoints) {
            const std::optional<cWaypoint>& state = before ? change.before : change.after;
            if (state) {
                draft.waypoints.insert_or_assign(change.id, *state);
            } else {
                draft.waypoints.erase(change.id);
            }
        }
        for (const PointChange& change : m_points) {
            const std::optional<wpn::PointRecord>& state = before ? change.before : change.after;
            if (state) {
                draft.points.insert_or_assign(change.id, *state);
            } else {
                draft.points.erase(change.id);
            }
        }
    }

private:
    void Put(bool before) {
        Set(before);
        m_mode.Apply();
    }

    CNetworkEditMode& m_mode;
    std::vector<WaypointChange> m_waypoints;
    std::vector<PointChange> m_points;
};

// Changes the draft in place, remembering the first state of everything it touches, and makes the undo
// command of them all.
class CNetworkEditMode::CDraftEdit {
public:
    explicit CDraftEdit(NetworkDraft& draft) : m_draft(draft) {}

    cWaypoint* Waypoint(const UniqueId& id) {
        const auto it = m_draft.waypoints.find(id);
        if (it == m_draft.waypoints.end()) {
            return nullptr;
        }
        TouchWaypoint(id);
        return &it->second;
    }
    void PutWaypoint(const cWaypoint& waypoint) {
        TouchWaypoint(waypoint.m_id);
        m_draft.waypoints.insert_or_assign(waypoint.m_id, waypoint);
    }
    void RemoveWaypoint(const UniqueId& id) {
        TouchWaypoint(id);
        m_draft.waypoints.erase(id);
    }
    wpn::PointRecord* Point(const UniqueId& id) {
        const auto it = m_draft.points.find(id);
        if (it == m_draft.points.end()) {
            return nullptr;
        }
        TouchPoint(id);
        return &it->second;
    }
    void PutPoint(const wpn::PointRecord& point) {
        TouchPoint(point.id);
        m_draft.points.insert_or_assign(point.id, point);
    }
    void RemovePoint(const UniqueId& id) {
        TouchPoint(id);
        m_draft.points.erase(id);
    }
    bool Empty() const { return m_waypointsBefore.empty() && m_pointsBefore.empty(); }

    std::unique_ptr<CDraftCommand> Finish(CNetworkEditMode& mode, const QString& text) {
        std::vector<WaypointChange> waypoints;
        for (auto& [id, before] : m_waypointsBefore) {
            const auto it = m_draft.waypoints.find(id);
            std::optional<cWaypoint> after;
            if (it != m_draft.waypoints.end()) {
                DropRepeatedEdges(it->second);
                after = it->second;
            }
            waypoints.push_back({id, std::move(before), std::move(after)});
        }
        std::vector<PointChange> points;
        for (auto& [id, before] : m_pointsBefore) {
            const auto it = m_draft.points.find(id);
            points.push_back({id, std::move(before),
                              it != m_draft.points.end() ? std::optional(it->second) : std::nullopt});
        }
        return std::make_unique<CDraftCommand>(mode, text, std::move(waypoints), std::move(points));
    }

private:
    void TouchWaypoint(const UniqueId& id) {
        if (m_waypointsBefore.count(id) == 0) {
            const auto it = m_draft.waypoints.find(id);
            m_waypointsBefore.emplace(
                id, it != m_draft.waypoints.end() ? std::optional(it->second) : std::nullopt);
        }
    }
    void TouchPoint(const UniqueId& id) {
        if (m_pointsBefore.count(id) == 0) {
            const auto it = m_draft.points.find(id);
            m_pointsBefore.emplace(id, it != m_draft.points.end() ? std::optional(it->second) : std::nullopt);
        }
    }

    NetworkDraft& m_draft;
    std::map<UniqueId, std::optional<cWaypoint>> m_waypointsBefore;
    std::map<UniqueId, std::optional<wpn::PointRecord>> m_pointsBefore;
};

struct CNetworkEditMode::Gesture {
    enum class Kind { kMoveWaypoint, kMovePoint, kConnect };
    Kind kind = Kind::kMoveWaypoint;
    UniqueId id;
    QPointF offset;  // world units from the pointer to the centre taken
    QPoint from;
    QPoint at;
    bool moved = false;
};

bool NetworkDraft::Write(std::string& text, std::string& error) const {
    std::vector<const cWaypoint*> list;
    list.reserve(waypoints.size());
    for (const auto& entry : waypoints) {
        list.push_back(&entry.second);
    }
    std::vector<wpn::PointRecord> records;
    records.reserve(points.size());
    for (const auto& entry : points) {
        records.push_back(entry.second);
    }
    return wpn::WriteNetworkText(list, records, text, error);
}

CNetworkEditMode::CNetworkEditMode(CWaypointNetworkView& view)
    : QObject(&view),
      m_view(view),
      m_viewObject(&view),
      m_viewport(view.viewport()),
      m_undo(std::make_unique<QUndoStack>()) {
    m_overlay = new CEditOverlay(*this, view.viewport());
    m_overlay->setGeometry(view.viewport()->rect());
    m_overlay->hide();
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);
    m_askUnsaved = [this](const QString& file) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            m_view.window(), QStringLiteral("Unsaved Network"),
            QStringLiteral("The network has edits that are not saved.\nSave them to %1?").arg(file),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        return answer == QMessageBox::Save      ? UnsavedAnswer::kSave
               : answer == QMessageBox::Discard ? UnsavedAnswer::kDiscard
                                                : UnsavedAnswer::kCancel;
    };
    m_chooseSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(m_view.window(), QStringLiteral("Save Network As"), suggested,
                                            QStringLiteral("Waypoint networks (*.wpn);;All Files (*)"));
    };
    m_reportProblem = [this](const QString& text) {
        QMessageBox::warning(m_view.window(), QStringLiteral("Edit Network"), text);
    };
    m_execMenu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };
}

CNetworkEditMode::~CNetworkEditMode() {
    // The commands call back into the draft; they go before it.
    m_undo.reset();
}

void CNetworkEditMode::SetActive(bool active) {
    if (active == m_active) {
        return;
    }
    if (active) {
        Sync();
    }
    m_active = active;
    m_gesture.reset();
    m_hoverWaypoint = {};
    m_hoverPoint = {};
    m_hoverEdge.reset();
    m_overlay->setGeometry(m_view.viewport()->rect());
    m_overlay->setVisible(active);
    m_view.viewport()->unsetCursor();
    Refresh();
    if (m_onActiveChanged) {
        m_onActiveChanged(active);
    }
}

bool CNetworkEditMode::IsModified() const {
    return !m_undo->isClean();
}

std::string CNetworkEditMode::GetFilePath() {
    Sync();
    return m_filePath;
}

const NetworkDraft& CNetworkEditMode::GetDraft() {
    Sync();
    return m_draft;
}

bool CNetworkEditMode::Sync() {
    CTrellwickDoc* doc = m_view.GetDocument();
    if (doc == nullptr || doc->GetNetwork() == nullptr) {
        return false;
    }
    const std::uint64_t revision = doc->GetNetworkRevision();
    if (m_loaded && revision == m_appliedRevision) {
        return true;
    }
    m_appliedRevision = revision;
    if (m_loaded && IsModified()) {
        // The world was rebuilt under unsaved edits (a run continued from a past tick): they stay here, and
        // the next edit hands the world all of them.
        return true;
    }
    m_draft = {};
    for (const auto& [id, waypoint] : *doc->GetNetwork()) {
        if (waypoint) {
            m_draft.waypoints.emplace(id, *waypoint);
        }
    }
    for (const auto& [id, point] : doc->GetPointsOfInterest()) {
        if (point) {
            m_draft.points.emplace(id, wpn::PointRecord{id, point->m_position, point->m_radius});
        }
    }
    // A run rebuilt from its journal (Continue From Here) reads its networks from copies in a folder of the
    // program's own, which goes when the rebuild is done: such a copy is never the file to save to.
    const std::string& opened = doc->GetPathName();
    if (!opened.empty() && !InPrivateFolder(opened)) {
        m_filePath = opened;
    } else if (m_filePath.empty() || opened.empty()) {
        m_filePath = FindDataFile(doc->GetScenarioFiles().network);
    }
    m_undo->clear();
    m_loaded = true;
    m_gesture.reset();
    return true;
}

std::string CNetworkEditMode::CopyName() const {
    std::string name = std::filesystem::path(m_filePath).filename().string();
    if (name.empty() || name == "." || name == "..") {
        name = "network.wpn";
    }
    return name;
}

bool CNetworkEditMode::MayHandOver(const QString& what) {
    m_handover.reset();
    CTrellwickDoc* doc = m_view.GetDocument();
    const CRunListener* run = doc != nullptr ? doc->GetRunListener() : nullptr;
    std::string text;
    std::string error;
    if (run == nullptr || !m_draft.Write(text, error)) {
        return true;  // nothing to ask, or a draft that cannot be written, which Apply reports
    }
    if (const std::string refusal = run->RefusesAction({ActionFile{CopyName(), text.size()}});
        !refusal.empty()) {
        Report(QStringLiteral("%1 was not done: the network stays as it is. %2")
                   .arg(what, QString::fromStdString(refusal)));
        return false;
    }
    // Written once: Apply hands over this very text.
    m_handover = std::move(text);
    return true;
}

bool CNetworkEditMode::Push(CDraftEdit& edit, const QString& text) {
    std::unique_ptr<CDraftCommand> command = edit.Finish(*this, text);
    if (!MayHandOver(text)) {
        // The draft goes back to what the world has; the undo stack never sees the edit.
        command->Set(true);
        Refresh();
        return false;
    }
    m_undo->push(command.release());
    return true;
}

bool CNetworkEditMode::Apply() {
    std::optional<std::string> handover = std::move(m_handover);
    m_handover.reset();
    CTrellwickDoc* doc = m_view.GetDocument();
    if (doc == nullptr) {
        return false;
    }
    if (cScriptDebugger::Get().IsStopped()) {
        // A script call waits in the middle of its tick; the world must not change under it. The draft keeps
        // the edit, and the next edit hands the world all of them.
        Report(
            QStringLiteral("The network cannot change while a script call is stopped in the debugger; the "
                           "edit reaches the simulation with the next one after it goes on."));
        return false;
    }
    std::string text;
    std::string error;
    if (handover) {
        text = std::move(*handover);
    } else if (!m_draft.Write(text, error)) {
        Report(QStringLiteral("The edited network cannot be written: %1").arg(QString::fromStdString(error)));
        return false;
    }
    // The world takes the network from a file, as File / Open gives it one, so that the journal holds the
    // very bytes it read; the copy lies in a folder of the program's own, under the network's own name.
    if (!m_folder) {
        m_folder = std::make_unique<CPrivateFolder>();
    }
    const std::string name = CopyName();
    const std::string copy = m_folder->IsValid() ? m_folder->Path() + "/" + name : std::string();
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (copy.empty() || !out) {
            Report(
                QStringLiteral("The edited network could not be handed to the simulation: no room for a "
                               "copy in the temporary folder."));
            return false;
        }
    }
    const bool opened = doc->OpenDocument(copy, m_filePath);
    m_appliedRevision = doc->GetNetworkRevision();
    Refresh();
    return opened;
}

void CNetworkEditMode::Report(const QString& text) {
    if (m_reportProblem) {
        m_reportProblem(text);
    }
}

void CNetworkEditMode::Refresh() {
    if (!m_overlay) {
        return;
    }
    m_overlay->update();
    m_view.Invalidate(false);
}

bool CNetworkEditMode::WriteFile(const std::string& path, std::string& error) {
    std::string text;
    if (!m_draft.Write(text, error)) {
        return false;
    }
    // The version on disk is kept before the new one takes its place (a file not there yet has none; a
    // folder or a device there is refused by the write below).
    if (std::string old; InputFileProblem(path).empty() && ReadWholeFile(path, old)) {
        CAtomicFile backup;
        if (!backup.Open(path + "~", error) ||
            (!old.empty() && std::fwrite(old.data(), 1, old.size(), backup.Stream()) != old.size()) ||
            !backup.Commit(error)) {
            error = "the previous version could not be kept as " + path +
                    "~: " + (error.empty() ? "write error" : error);
            return false;
        }
    }
    CAtomicFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) {
        error = std::strerror(errno);
        return false;
    }
    return file.Commit(error);
}

bool CNetworkEditMode::Save(std::string& error) {
    if (!Sync()) {
        error = "there is no network to save";
        return false;
    }
    return SaveAs(m_filePath, error);
}

bool CNetworkEditMode::SaveAs(const std::string& path, std::string& error) {
    if (!Sync()) {
        error = "there is no network to save";
        return false;
    }
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    if (!WriteFile(path, error)) {
        return false;
    }
    m_filePath = path;
    if (CTrellwickDoc* doc = m_view.GetDocument()) {
        doc->SetPathName(path);
    }
    m_undo->setClean();
    return true;
}

bool CNetworkEditMode::SaveCommand() {
    std::string error;
    if (Save(error)) {
        return true;
    }
    Report(QStringLiteral("The network could not be saved to %1: %2\nThe edits are kept.")
               .arg(QFile::decodeName(QByteArray::fromStdString(m_filePath)), QString::fromStdString(error)));
    return false;
}

bool CNetworkEditMode::SaveAsCommand() {
    if (!Sync()) {
        return false;
    }
    const QString chosen = m_chooseSavePath
                               ? m_chooseSavePath(QFile::decodeName(QByteArray::fromStdString(m_filePath)))
                               : QString();
    if (chosen.isEmpty()) {
        return false;
    }
    const std::string path = QFile::encodeName(chosen).toStdString();
    std::string error;
    if (SaveAs(path, error)) {
        return true;
    }
    Report(QStringLiteral("The network could not be saved to %1: %2\nThe edits are kept.")
               .arg(chosen, QString::fromStdString(error)));
    return false;
}

bool CNetworkEditMode::MayReplaceNetwork() {
    Sync();
    if (!IsModified()) {
        return true;
    }
    const UnsavedAnswer answer = m_askUnsaved
                                     ? m_askUnsaved(QFile::decodeName(QByteArray::fromStdString(m_filePath)))
                                     : UnsavedAnswer::kCancel;
    switch (answer) {
        case UnsavedAnswer::kSave:
            return SaveCommand();
        case UnsavedAnswer::kDiscard:
            // The world has the edits already; what replaces the network replaces them too.
            m_undo->clear();
            return true;
        case UnsavedAnswer::kCancel:
            break;
    }
    return false;
}

// ---- The edits

bool CNetworkEditMode::MoveWaypoint(const UniqueId& id, const Vector3& to) {
    if (!Sync()) {
        return false;
    }
    const auto it = m_draft.waypoints.find(id);
    if (it == m_draft.waypoints.end() || SamePlace(it->second.m_position, to)) {
        return false;
    }
    CDraftEdit edit(m_draft);
    edit.Waypoint(id)->m_position = to;
    return Push(edit, QStringLiteral("Move Waypoint"));
}

UniqueId CNetworkEditMode::AddWaypoint(const Vector3& at) {
    if (!Sync()) {
        return {};
    }
    cWaypoint waypoint;
    waypoint.m_position = at;
    waypoint.m_radius = kNewWaypointRadius;
    waypoint.m_orientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    const cWaypoint* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const auto& [id, other] : m_draft.waypoints) {
        const float d = LengthSq(other.m_position - at);
        if (d < best) {
            best = d;
            nearest = &other;
        }
    }
    if (nearest != nullptr) {
        waypoint.m_radius = nearest->m_radius;
        waypoint.m_orientation = nearest->m_orientation;
        waypoint.m_blindData = nearest->m_blindData;
    }
    while (m_draft.waypoints.count(waypoint.m_id) != 0) {
        waypoint.m_id = UniqueId::Generate();
    }
    CDraftEdit edit(m_draft);
    edit.PutWaypoint(waypoint);
    const UniqueId id = waypoint.m_id;
    if (!Push(edit, QStringLiteral("Add Waypoint"))) {
        return {};
    }
    return id;
}

bool CNetworkEditMode::DeleteWaypoint(const UniqueId& id) {
    if (!Sync() || m_draft.waypoints.count(id) == 0) {
        return false;
    }
    CDraftEdit edit(m_draft);
    edit.RemoveWaypoint(id);
    std::vector<UniqueId> leadingHere;
    for (const auto& [otherId, other] : m_draft.waypoints) {
        if (std::any_of(other.m_edges.begin(), other.m_edges.end(),
                        [&](const cNetworkEdge& e) { return e.m_destination == id; })) {
            leadingHere.push_back(otherId);
        }
    }
    for (const UniqueId& otherId : leadingHere) {
        std::vector<cNetworkEdge>& edges = edit.Waypoint(otherId)->m_edges;
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [&](const cNetworkEdge& e) { return e.m_destination == id; }),
                    edges.end());
    }
    return Push(edit, QStringLiteral("Delete Waypoint"));
}

bool CNetworkEditMode::Connect(const UniqueId& from, const UniqueId& to, bool bothWays) {
    if (!Sync() || from == to || m_draft.waypoints.count(from) == 0 || m_draft.waypoints.count(to) == 0) {
        return false;
    }
    CDraftEdit edit(m_draft);
    const auto connect = [&](const UniqueId& a, const UniqueId& b) {
        const cWaypoint& source = m_draft.waypoints.at(a);
        bool any = false;
        bool allOpen = true;
        for (const cNetworkEdge& e : source.m_edges) {
            if (e.m_destination == b) {
                any = true;
                allOpen = allOpen && e.m_open;
            }
        }
        if (any && allOpen) {
            return;
        }
        cWaypoint* changed = edit.Waypoint(a);
        if (any) {
            // Connecting where a closed edge runs opens it.
            for (cNetworkEdge& e : changed->m_edges) {
                if (e.m_destination == b) {
                    e.m_open = true;
                }
            }
        } else {
            cNetworkEdge edge;
            edge.m_destination = b;
            edge.m_costModifier = 1.0f;
            edge.m_open = true;
            changed->m_edges.push_back(edge);
        }
    };
    connect(from, to);
    if (bothWays) {
        connect(to, from);
    }
    if (edit.Empty()) {
        return false;
    }
    return Push(edit, bothWays ? QStringLiteral("Connect Both Ways") : QStringLiteral("Connect"));
}

bool CNetworkEditMode::SetEdgesOpen(const UniqueId& a, const UniqueId& b, bool open) {
    if (!Sync()) {
        return false;
    }
    CDraftEdit edit(m_draft);
    for (const auto& [source, destination] : {std::pair{a, b}, std::pair{b, a}}) {
        const auto it = m_draft.waypoints.find(source);
        if (it == m_draft.waypoints.end() ||
            std::none_of(it->second.m_edges.begin(), it->second.m_edges.end(), [&](const cNetworkEdge& e) {
                return e.m_destination == destination && e.m_open != open;
            })) {
            continue;
        }
        for (cNetworkEdge& e : edit.Waypoint(source)->m_edges) {
            if (e.m_destination == destination) {
                e.m_open = open;
            }
        }
    }
    if (edit.Empty()) {
        return false;
    }
    return Push(edit, open ? QStringLiteral("Open Edge") : QStringLiteral("Close Edge"));
}

bool CNetworkEditMode::DeleteEdges(const UniqueId& a, const UniqueId& b) {
    if (!Sync()) {
        return false;
    }
    CDraftEdit edit(m_draft);
    for (const auto& [source, destination] : {std::pair{a, b}, std::pair{b, a}}) {
        const auto it = m_draft.waypoints.find(source);
        if (it == m_draft.waypoints.end() ||
            std::none_of(it->second.m_edges.begin(), it->second.m_edges.end(),
                         [&](const cNetworkEdge& e) { return e.m_destination == destination; })) {
            continue;
        }
        std::vector<cNetworkEdge>& edges = edit.Waypoint(source)->m_edges;
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [&](const cNetworkEdge& e) { return e.m_destination == destination; }),
                    edges.end());
    }
    if (edit.Empty()) {
        return false;
    }
    return Push(edit, QStringLiteral("Delete Edge"));
}

UniqueId CNetworkEditMode::AddPoint(const Vector3& at) {
    if (!Sync()) {
        return {};
    }
    wpn::PointRecord point{UniqueId::Generate(), at, kNewPointRadius};
    while (m_draft.points.count(point.id) != 0) {
        point.id = UniqueId::Generate();
    }
    CDraftEdit edit(m_draft);
    edit.PutPoint(point);
    const UniqueId id = point.id;
    if (!Push(edit, QStringLiteral("Add Point of Interest"))) {
        return {};
    }
    return id;
}

bool CNetworkEditMode::MovePoint(const UniqueId& id, const Vector3& to) {
    if (!Sync()) {
        return false;
    }
    const auto it = m_draft.points.find(id);
    if (it == m_draft.points.end() || SamePlace(it->second.position, to)) {
        return false;
    }
    CDraftEdit edit(m_draft);
    edit.Point(id)->position = to;
    return Push(edit, QStringLiteral("Move Point of Interest"));
}

bool CNetworkEditMode::DeletePoint(const UniqueId& id) {
    if (!Sync() || m_draft.points.count(id) == 0) {
        return false;
    }
    CDraftEdit edit(m_draft);
    edit.RemovePoint(id);
    return Push(edit, QStringLiteral("Delete Point of Interest"));
}

std::vector<UniqueId> CNetworkEditMode::PointsOn(const UniqueId& waypoint) {
    std::vector<UniqueId> found;
    if (!Sync()) {
        return found;
    }
    const auto it = m_draft.waypoints.find(waypoint);
    if (it == m_draft.waypoints.end()) {
        return found;
    }
    const Vector3& centre = it->second.m_position;
    const float radius = std::fabs(it->second.m_radius);
    for (const auto& [id, point] : m_draft.points) {
        if (std::hypot(point.position.x - centre.x, point.position.y - centre.y) <= radius) {
            found.push_back(id);
        }
    }
    return found;
}

bool CNetworkEditMode::TogglePointAt(const UniqueId& waypoint) {
    if (!Sync() || m_draft.waypoints.count(waypoint) == 0) {
        return false;
    }
    const std::vector<UniqueId> on = PointsOn(waypoint);
    CDraftEdit edit(m_draft);
    if (on.empty()) {
        wpn::PointRecord point{UniqueId::Generate(), m_draft.waypoints.at(waypoint).m_position,
                               kNewPointRadius};
        while (m_draft.points.count(point.id) != 0) {
            point.id = UniqueId::Generate();
        }
        edit.PutPoint(point);
    }
    for (const UniqueId& id : on) {
        edit.RemovePoint(id);
    }
    return Push(edit, on.empty() ? QStringLiteral("Make Point of Interest")
                                 : QStringLiteral("Remove Point of Interest"));
}

// ---- Where things are

double CNetworkEditMode::PixelsPerUnit() const {
    return m_view.WorldToViewport(1.0f, 0.0f).x() - m_view.WorldToViewport(0.0f, 0.0f).x();
}

QPointF CNetworkEditMode::ToWorld(const QPoint& viewport) const {
    const double scale = PixelsPerUnit();
    return (QPointF(viewport) - m_view.WorldToViewport(0.0f, 0.0f)) / (scale > 0.0 ? scale : 1.0);
}

QPointF CNetworkEditMode::ToViewport(const Vector3& world) const {
    return m_view.WorldToViewport(world.x, world.y);
}

QPointF CNetworkEditMode::ConnectHandle(const cWaypoint& waypoint) const {
    const double r = std::fabs(waypoint.m_radius) * PixelsPerUnit();
    return ToViewport(waypoint.m_position) + QPointF(r + kHandleRadius + 2.0, 0.0);
}

UniqueId CNetworkEditMode::WaypointAt(const QPoint& viewport) {
    if (!Sync()) {
        return {};
    }
    const double scale = PixelsPerUnit();
    UniqueId found;
    double best = std::numeric_limits<double>::max();
    for (const auto& [id, waypoint] : m_draft.waypoints) {
        const double d = Distance(QPointF(viewport), ToViewport(waypoint.m_position));
        if (d <= std::fabs(waypoint.m_radius) * scale + kSlack && d < best) {
            best = d;
            found = id;
        }
    }
    return found;
}

UniqueId CNetworkEditMode::PointAt(const QPoint& viewport) {
    if (!Sync()) {
        return {};
    }
    const double scale = PixelsPerUnit();
    UniqueId found;
    double best = std::numeric_limits<double>::max();
    for (const auto& [id, point] : m_draft.points) {
        const double d = Distance(QPointF(viewport), ToViewport(point.position));
        if (d <= std::fabs(point.radius) * scale + kSlack && d < best) {
            best = d;
            found = id;
        }
    }
    return found;
}

bool CNetworkEditMode::EdgeAt(const QPoint& viewport, UniqueId& a, UniqueId& b) {
    if (!Sync()) {
        return false;
    }
    double best = kSlack + 1.0;
    bool found = false;
    for (const auto& [id, waypoint] : m_draft.waypoints) {
        const QPointF from = ToViewport(waypoint.m_position);
        for (const cNetworkEdge& edge : waypoint.m_edges) {
            const auto to = m_draft.waypoints.find(edge.m_destination);
            if (to == m_draft.waypoints.end() || edge.m_destination == id) {
                continue;
            }
            const double d = SegmentDistance(QPointF(viewport), from, ToViewport(to->second.m_position));
            if (d < best) {
                best = d;
                a = id;
                b = edge.m_destination;
                found = true;
            }
        }
    }
    return found;
}

// ---- Mouse and keys

bool CNetworkEditMode::eventFilter(QObject* watched, QEvent* event) {
    // Only the events handled here are looked at: the view and its viewport also pass through here while
    // they are destroyed, when nothing of them may be asked.
    const QEvent::Type type = event->type();
    switch (type) {
        case QEvent::Close:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Resize:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::Leave:
            break;
        default:
            return false;
    }
    if (watched != m_viewport && watched != m_viewObject) {
        // The window: closing it asks about unsaved edits first.
        if (type == QEvent::Close && IsModified() && !MayReplaceNetwork()) {
            event->ignore();
            return true;
        }
        return false;
    }
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            m_spaceHeld = type == QEvent::KeyPress;
        }
    }
    if (watched == m_viewport && type == QEvent::Resize && m_overlay) {
        m_overlay->setGeometry(m_viewport->rect());
    }
    if (!m_active) {
        return false;
    }
    switch (type) {
        case QEvent::ShortcutOverride:
            return ShortcutOverride(*static_cast<QKeyEvent*>(event), false);
        case QEvent::KeyPress:
            return ShortcutOverride(*static_cast<QKeyEvent*>(event), true);
        default:
            break;
    }
    if (watched != m_viewport || !m_overlay) {
        return false;
    }
    switch (type) {
        case QEvent::MouseButtonPress:
            return MousePress(*static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            return MouseMove(*static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            return MouseRelease(*static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const QPoint at = mouse->position().toPoint();
            if (WaypointAt(at).IsNull() && PointAt(at).IsNull()) {
                const QPointF world = ToWorld(at);
                AddWaypoint(Vector3{static_cast<float>(world.x()), static_cast<float>(world.y()), 0.0f});
            }
            return true;
        }
        case QEvent::ContextMenu: {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            return ContextMenu(menu->pos(), menu->globalPos());
        }
        case QEvent::Leave:
            m_hoverWaypoint = {};
            m_hoverPoint = {};
            m_hoverEdge.reset();
            m_overlay->update();
            return false;
        default:
            return false;
    }
}

void CNetworkEditMode::Undo() {
    Sync();
    Step(true);
}

void CNetworkEditMode::Redo() {
    Sync();
    Step(false);
}

void CNetworkEditMode::Step(bool back) {
    const int index = m_undo->index();
    if (back ? !m_undo->canUndo() : !m_undo->canRedo()) {
        return;
    }
    // Asked with the draft as the step would leave it, then put back: the stack moves only when the run
    // takes the network it would hand over.
    const auto* command = static_cast<const CDraftCommand*>(m_undo->command(back ? index - 1 : index));
    command->Set(back);
    const bool may = MayHandOver(back ? QStringLiteral("Undo") : QStringLiteral("Redo"));
    command->Set(!back);
    if (!may) {
        Refresh();
        return;
    }
    if (back) {
        m_undo->undo();
    } else {
        m_undo->redo();
    }
}

bool CNetworkEditMode::ShortcutOverride(QKeyEvent& event, bool press) {
    const bool undo = event.matches(QKeySequence::Undo);
    const bool redo = event.matches(QKeySequence::Redo);
    const bool save = event.matches(QKeySequence::Save);
    const bool escape = event.key() == Qt::Key_Escape && m_gesture != nullptr;
    if (!undo && !redo && !save && !escape) {
        return false;
    }
    event.accept();
    if (!press) {
        return true;  // the key comes to the view as a key press, not to the window's shortcut
    }
    if (escape) {
        m_gesture.reset();
        m_overlay->update();
    } else if (undo) {
        Undo();
    } else if (redo) {
        Redo();
    } else {
        SaveCommand();
    }
    return true;
}

bool CNetworkEditMode::MousePress(QMouseEvent& event) {
    if (event.button() != Qt::LeftButton || m_spaceHeld || !Sync()) {
        return false;  // the view pans with the middle button, and with the left one while Space is held
    }
    const QPoint at = event.position().toPoint();
    auto gesture = std::make_unique<Gesture>();
    gesture->from = at;
    gesture->at = at;
    UniqueId taken;
    for (const auto& [id, waypoint] : m_draft.waypoints) {
        if (Distance(QPointF(at), ConnectHandle(waypoint)) <= kHandleRadius + 1.0 &&
            std::fabs(waypoint.m_radius) * PixelsPerUnit() >= kHandleRadius) {
            taken = id;
        }
    }
    if (!taken.IsNull()) {
        gesture->kind = Gesture::Kind::kConnect;
        gesture->id = taken;
    } else if (const UniqueId waypoint = WaypointAt(at); !waypoint.IsNull()) {
        gesture->kind = (event.modifiers() & Qt::ControlModifier) ? Gesture::Kind::kConnect
                                                                  : Gesture::Kind::kMoveWaypoint;
        gesture->id = waypoint;
        const Vector3& p = m_draft.waypoints.at(waypoint).m_position;
        gesture->offset = QPointF(p.x, p.y) - ToWorld(at);
    } else if (const UniqueId point = PointAt(at); !point.IsNull()) {
        gesture->kind = Gesture::Kind::kMovePoint;
        gesture->id = point;
        const Vector3& p = m_draft.points.at(point).position;
        gesture->offset = QPointF(p.x, p.y) - ToWorld(at);
    } else {
        return false;  // empty ground: the view's own click (watching an entity)
    }
    m_gesture = std::move(gesture);
    event.accept();
    m_overlay->update();
    return true;
}

bool CNetworkEditMode::MouseMove(QMouseEvent& event) {
    const QPoint at = event.position().toPoint();
    if (m_gesture) {
        m_gesture->at = at;
        if ((at - m_gesture->from).manhattanLength() >= QApplication::startDragDistance()) {
            m_gesture->moved = true;
        }
        m_hoverWaypoint = m_gesture->kind == Gesture::Kind::kConnect ? WaypointAt(at) : UniqueId{};
        m_overlay->update();
        event.accept();
        return true;
    }
    UniqueId waypoint = WaypointAt(at);
    UniqueId point = waypoint.IsNull() ? PointAt(at) : UniqueId{};
    std::optional<std::pair<UniqueId, UniqueId>> edge;
    UniqueId a;
    UniqueId b;
    if (waypoint.IsNull() && point.IsNull() && EdgeAt(at, a, b)) {
        edge = std::pair{a, b};
    }
    if (waypoint != m_hoverWaypoint || point != m_hoverPoint || edge != m_hoverEdge) {
        m_hoverWaypoint = waypoint;
        m_hoverPoint = point;
        m_hoverEdge = edge;
        m_overlay->update();
    }
    if (!waypoint.IsNull() || !point.IsNull()) {
        m_view.viewport()->setCursor(Qt::OpenHandCursor);
    } else {
        m_view.viewport()->unsetCursor();
    }
    return false;
}

bool CNetworkEditMode::MouseRelease(QMouseEvent& event) {
    if (!m_gesture || event.button() != Qt::LeftButton) {
        return false;
    }
    const std::unique_ptr<Gesture> gesture = std::move(m_gesture);
    const QPoint at = event.position().toPoint();
    event.accept();
    m_overlay->update();
    const QPointF world = ToWorld(at) + gesture->offset;
    switch (gesture->kind) {
        case Gesture::Kind::kMoveWaypoint:
            if (gesture->moved && m_draft.waypoints.count(gesture->id) != 0) {
                const float z = m_draft.waypoints.at(gesture->id).m_position.z;
                MoveWaypoint(gesture->id,
                             Vector3{static_cast<float>(world.x()), static_cast<float>(world.y()), z});
            }
            break;
        case Gesture::Kind::kMovePoint:
            if (gesture->moved && m_draft.points.count(gesture->id) != 0) {
                const float z = m_draft.points.at(gesture->id).position.z;
                MovePoint(gesture->id,
                          Vector3{static_cast<float>(world.x()), static_cast<float>(world.y()), z});
            }
            break;
        case Gesture::Kind::kConnect:
            if (const UniqueId target = WaypointAt(at); !target.IsNull() && target != gesture->id) {
                Connect(gesture->id, target, (event.modifiers() & Qt::ShiftModifier) != 0);
            }
            break;
    }
    return true;
}

bool CNetworkEditMode::ContextMenu(const QPoint& at, const QPoint& global) {
    if (!Sync()) {
        return false;
    }
    QMenu menu(&m_view);
    const QPointF world = ToWorld(at);
    const Vector3 ground{static_cast<float>(world.x()), static_cast<float>(world.y()), 0.0f};
    std::vector<std::pair<QAction*, std::function<void()>>> commands;
    const auto add = [&](const QString& text, std::function<void()> command) {
        commands.emplace_back(menu.addAction(text), std::move(command));
    };
    UniqueId a;
    UniqueId b;
    if (const UniqueId waypoint = WaypointAt(at); !waypoint.IsNull()) {
        add(QStringLiteral("&Delete Waypoint"), [this, waypoint] { DeleteWaypoint(waypoint); });
        add(PointsOn(waypoint).empty() ? QStringLiteral("Make &Point of Interest")
                                       : QStringLiteral("Remove &Point of Interest"),
            [this, waypoint] { TogglePointAt(waypoint); });
    } else if (const UniqueId point = PointAt(at); !point.IsNull()) {
        add(QStringLiteral("&Delete Point of Interest"), [this, point] { DeletePoint(point); });
    } else if (EdgeAt(at, a, b)) {
        const auto has = [this](const UniqueId& from, const UniqueId& to, bool openOnly) {
            const cWaypoint& w = m_draft.waypoints.at(from);
            return std::any_of(w.m_edges.begin(), w.m_edges.end(), [&](const cNetworkEdge& e) {
                return e.m_destination == to && (!openOnly || e.m_open);
            });
        };
        const bool open = has(a, b, true) || (m_draft.waypoints.count(b) != 0 && has(b, a, true));
        add(open ? QStringLiteral("&Close Edge") : QStringLiteral("&Open Edge"),
            [this, a, b, open] { SetEdgesOpen(a, b, !open); });
        if (m_draft.waypoints.count(b) != 0 && !has(b, a, true)) {
            add(QStringLiteral("Make &Two-Way"), [this, a, b] { Connect(a, b, true); });
        }
        add(QStringLiteral("&Delete Edge"), [this, a, b] { DeleteEdges(a, b); });
    } else {
        add(QStringLiteral("Add &Waypoint Here"), [this, ground] { AddWaypoint(ground); });
        add(QStringLiteral("Add &Point of Interest Here"), [this, ground] { AddPoint(ground); });
    }
    QAction* chosen = m_execMenu ? m_execMenu(menu, global) : nullptr;
    for (auto& [action, command] : commands) {
        if (action == chosen) {
            command();
            break;
        }
    }
    return true;
}

// ---- Painting

void CNetworkEditMode::Paint(QPainter& painter) {
    if (!m_active) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(m_overlay->rect()).adjusted(-40, -40, 40, 40);
    const double scale = PixelsPerUnit();
    const bool current = m_loaded;

    if (current) {
        // Handles: a square at each waypoint's centre (drag to move) and a dot at its right (drag to
        // connect), where the waypoint is large enough on screen to take them.
        painter.setPen(QPen(kHandle, 1.0));
        for (const auto& [id, waypoint] : m_draft.waypoints) {
            const QPointF c = ToViewport(waypoint.m_position);
            const double r = std::fabs(waypoint.m_radius) * scale;
            if (!Near(c) || !area.contains(c) || r < kHandleRadius) {
                continue;
            }
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(c.x() - 3.0, c.y() - 3.0, 6.0, 6.0));
            painter.setBrush(kHandle);
            painter.drawEllipse(ConnectHandle(waypoint), kHandleRadius - 1.0, kHandleRadius - 1.0);
        }

        // What the pointer is over.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kHover, 3.0));
        if (const auto it = m_draft.waypoints.find(m_hoverWaypoint); it != m_draft.waypoints.end()) {
            const QPointF c = ToViewport(it->second.m_position);
            const double r = std::fabs(it->second.m_radius) * scale + 3.0;
            if (Near(c)) {
                painter.setPen(QPen(m_gesture ? kTarget : kHover, 3.0));
                painter.drawEllipse(c, r, r);
            }
        }
        if (const auto it = m_draft.points.find(m_hoverPoint); it != m_draft.points.end()) {
            const QPointF c = ToViewport(it->second.position);
            const double r = std::fabs(it->second.radius) * scale + 3.0;
            if (Near(c)) {
                painter.drawEllipse(c, r, r);
            }
        }
        if (m_hoverEdge) {
            const auto from = m_draft.waypoints.find(m_hoverEdge->first);
            const auto to = m_draft.waypoints.find(m_hoverEdge->second);
            if (from != m_draft.waypoints.end() && to != m_draft.waypoints.end()) {
                const QPointF p = ToViewport(from->second.m_position);
                const QPointF q = ToViewport(to->second.m_position);
                if (Near(p) && Near(q)) {
                    QColor wide = kHover;
                    wide.setAlpha(160);
                    painter.setPen(QPen(wide, 6.0, Qt::SolidLine, Qt::RoundCap));
                    painter.drawLine(p, q);
                }
            }
        }

        // The gesture under way.
        if (m_gesture && (m_gesture->moved || m_gesture->kind == Gesture::Kind::kConnect)) {
            const QPointF at(m_gesture->at);
            if (m_gesture->kind == Gesture::Kind::kConnect) {
                if (const auto it = m_draft.waypoints.find(m_gesture->id); it != m_draft.waypoints.end()) {
                    const QPointF from = ToViewport(it->second.m_position);
                    if (Near(from)) {
                        painter.setPen(QPen(kTarget, 2.0, Qt::DashLine));
                        painter.drawLine(from, at);
                        painter.setBrush(kTarget);
                        painter.drawEllipse(at, 3.0, 3.0);
                    }
                }
            } else {
                const QPointF world = ToWorld(m_gesture->at) + m_gesture->offset;
                const Vector3 to{static_cast<float>(world.x()), static_cast<float>(world.y()), 0.0f};
                const QPointF c = ToViewport(to);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(kGhost, 2.0, Qt::DashLine));
                if (m_gesture->kind == Gesture::Kind::kMoveWaypoint) {
                    const auto it = m_draft.waypoints.find(m_gesture->id);
                    if (it != m_draft.waypoints.end() && Near(c)) {
                        const double r = std::fabs(it->second.m_radius) * scale;
                        painter.drawEllipse(c, r, r);
                        // Its edges, both ways, as they will run.
                        for (const cNetworkEdge& e : it->second.m_edges) {
                            if (const auto d = m_draft.waypoints.find(e.m_destination);
                                d != m_draft.waypoints.end()) {
                                painter.drawLine(c, ToViewport(d->second.m_position));
                            }
                        }
                        for (const auto& [id, other] : m_draft.waypoints) {
                            for (const cNetworkEdge& e : other.m_edges) {
                                if (e.m_destination == m_gesture->id && id != m_gesture->id) {
                                    painter.drawLine(ToViewport(other.m_position), c);
                                    break;
                                }
                            }
                        }
                    }
                } else if (const auto it = m_draft.points.find(m_gesture->id);
                           it != m_draft.points.end() && Near(c)) {
                    const double r = std::fabs(it->second.radius) * scale;
                    painter.drawEllipse(c, r, r);
                }
            }
        }
    }

    // The banner: which mode this is, and how to leave it.
    const QString title = QStringLiteral("Editing network \u2014 E to leave");
    const QString hint = QStringLiteral(
        "drag: move \u00B7 Ctrl+drag or handle: connect (Shift: both ways) \u00B7 double-click: add \u00B7 "
        "right-click: more");
    QFont bold = painter.font();
    bold.setBold(true);
    QFont plain = bold;
    plain.setBold(false);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics hintMetrics(plain);
    // The hints only where the pane has room to spare for them; the title always.
    const bool hints = m_overlay->height() >= 400;
    const int wanted =
        std::max(titleMetrics.horizontalAdvance(title), hints ? hintMetrics.horizontalAdvance(hint) : 0);
    const int width = std::min(m_overlay->width() - 8, wanted + 24);
    const int height = titleMetrics.height() + (hints ? hintMetrics.height() : 0) + 8;
    const QRect banner((m_overlay->width() - width) / 2, 6, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30, 200));
    painter.drawRoundedRect(banner, 6, 6);
    const QRect inside = banner.adjusted(8, 4, -8, -4);
    painter.setPen(Qt::white);
    painter.setFont(bold);
    painter.drawText(inside, Qt::AlignHCenter | Qt::AlignTop,
                     titleMetrics.elidedText(title, Qt::ElideRight, inside.width()));
    if (hints) {
        painter.setFont(plain);
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(inside, Qt::AlignHCenter | Qt::AlignBottom,
                         hintMetrics.elidedText(hint, Qt::ElideRight, inside.width()));
    }
}

void CNetworkEditMode::WatchClosing(QWidget& window) {
    window.installEventFilter(this);
}
