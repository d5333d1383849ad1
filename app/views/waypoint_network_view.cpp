#include "app/views/waypoint_network_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/document/scene_text.h"
#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "math/math.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
#include "sim/tick.h"
#include "sim/world.h"

namespace {

const QColor kWhite(255, 255, 255);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kLightGrey(200, 200, 200);
const QColor kBlack(0, 0, 0);
constexpr int kPenWidth = 2;
constexpr float kEntityRadius = 18.75f;  // 0.75 world units
constexpr float kEntityArrow = 15.75f;
// Zoomed out, figures smaller than this many pixels are drawn in less detail.
constexpr float kTinyFigure = 3.0f;
// Kept figures are copied at device pixel ratios up to this one; a stamp's memory grows with its square.
constexpr int kMaxStampRatio = 4;
// Colours are laid out 0x00BBGGRR, red in the lowest byte.
QColor FromColourValue(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

QColor WaypointColour(const cWaypoint& waypoint) {
    const auto& data = waypoint.m_blindData;
    if (data.size() < 4) {
        return kBlack;  // no colour in the data: black, as the members' colour rule reads it
    }
    return QColor(data[0], data[1], data[2]);
}

// Pixel coordinates from floats that a file or a script may have made enormous or not-a-number: saturated
// rather than converted out of range, so such an item lands far off the drawing instead of anywhere.
int ToPixel(double v) {
    constexpr double kLimit = 1 << 28;
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}
int Ceil(float v) {
    return ToPixel(std::ceil(static_cast<double>(v)));
}
int Floor(float v) {
    return ToPixel(std::floor(static_cast<double>(v)));
}

// Whether a position is somewhere: one that is not finite has no place on the drawing, to be drawn or
// clicked at.
bool Somewhere(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

QPen Pen(const QColor& colour, int width = kPenWidth) {
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// The box (ceil(X - R), ceil(Y - R))-(ceil(X + R), ceil(Y + R)), right and bottom exclusive.
QRect CircleBox(float x, float y, float r) {
    const int left = Ceil(x - r);
    const int top = Ceil(y - r);
    const int right = Ceil(x + r);
    const int bottom = Ceil(y + r);
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
}

void DrawCircle(QPainter& dc, const QRect& box, const QColor& outline, const QColor& fill,
                int width = kPenWidth) {
    dc.setPen(Pen(outline, width));
    dc.setBrush(fill);
    dc.drawEllipse(box);
}

}  // namespace

CWaypointNetworkView::CWaypointNetworkView(QWidget* parent) : CScrollView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Any scrolling the user does through the scroll bars (dragging, clicking, keys, the wheel) lets the
    // watched entity go.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QAbstractSlider::actionTriggered, this, [this](int /*action*/) { UserScrolled(); });
    }
}

CWaypointNetworkView::~CWaypointNetworkView() {
    if (m_timerId != 0) {
        KillTimer(m_timerId);
    }
}

CTrellwickDoc* CWaypointNetworkView::GetDocument() const {
    return dynamic_cast<CTrellwickDoc*>(CView::GetDocument());
}

QSize CWaypointNetworkView::ComputeScrollSize() const {
    Vector3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    Vector3 max{-min.x, -min.y, -min.z};
    const CTrellwickDoc* doc = GetDocument();
    if (doc != nullptr && doc->GetNetwork() != nullptr) {
        doc->GetNetwork()->GetBounds(min, max);
    }
    if (doc != nullptr && doc->GetWorld() != nullptr) {
        for (const cGroup* group : doc->GetWorld()->m_groups) {
            for (const cEntity* entity : group->m_entities) {
                min.x = std::min(min.x, entity->m_position.x);
                min.y = std::min(min.y, entity->m_position.y);
                max.x = std::max(max.x, entity->m_position.x);
                max.y = std::max(max.y, entity->m_position.y);
            }
        }
    }
    // An empty box has max below min; that, and a box too large to scroll, fall back to the client rule.
    const auto extent = [](float lo, float hi) {
        const double size = std::ceil(static_cast<double>(kScale) * (static_cast<double>(hi) - lo));
        if (!std::isfinite(size) || size < 0.0) {
            return 0;
        }
        return static_cast<int>(std::min<double>(size, CNetworkCamera::kMaxScrollSize));
    };
    const QSize client = GetClientSize();
    return {std::max(extent(min.x, max.x), 2 * client.width()),
            std::max(extent(min.y, max.y), 2 * client.height())};
}

void CWaypointNetworkView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    SetScrollSizes(ComputeScrollSize());
    m_timerId = SetTimer(kTimerId, kTickMilliseconds);
}

void CWaypointNetworkView::OnUpdate(CView* /*sender*/, long /*hint*/, void* /*hintObject*/) {
    // Every hint is ignored: the view repaints after every tick anyway.
}

void CWaypointNetworkView::OnTimer(int /*id*/) {
    if (CTrellwickDoc* doc = GetDocument()) {
        const std::uint64_t ticks = doc->GetTickCount();
        if (m_simulation != nullptr) {
            m_simulation->OnTimer();
        } else {
            doc->Tick(kTickSeconds);
        }
        if (doc->GetTickCount() != ticks) {
            // The squad may have walked past the drawing area's rim.
            UpdateDrawingArea();
            FollowWatchedEntity();
        }
        Invalidate(false);
    }
}

const cEntity* CWaypointNetworkView::EntityAt(const QPoint& p) const {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr || doc->GetWorld() == nullptr) {
        return nullptr;
    }
    for (const cGroup* group : doc->GetWorld()->m_groups) {
        for (const cEntity* entity : group->m_entities) {
            if (!Somewhere(entity->m_position)) {
                continue;
            }
            const float x = m_camera.GetScale() * entity->m_position.x;
            const float y = m_camera.GetScale() * entity->m_position.y;
            if (CircleBox(x, y, kEntityRadius * m_camera.GetSize()).contains(p)) {
                return entity;
            }
        }
    }
    return nullptr;
}

void CWaypointNetworkView::OnLButtonDown(const QPoint& point) {
    CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr || doc->GetWorld() == nullptr) {
        return;
    }
    const QPoint p = ViewportToDrawing(point);
    const cSquadEntity* watched = doc->GetWatchedEntity();
    // The squad is a copy: watching an entity notifies the views, which must not disturb this walk.
    for (cSquadEntity* entity : SquadOf(*doc->GetWorld())) {
        if (!Somewhere(entity->m_position)) {
            continue;
        }
        const float x = m_camera.GetScale() * entity->m_position.x;
        const float y = m_camera.GetScale() * entity->m_position.y;
        // contains() of a QRect from CircleBox is left/top inclusive, right/bottom exclusive.
        if (CircleBox(x, y, kEntityRadius * m_camera.GetSize()).contains(p) && entity != watched) {
            doc->SetWatchedEntity(entity);
            break;
        }
    }
}

// ---- Zoom, drawing area, follow

void CWaypointNetworkView::SetScrollSizes(const QSize& total) {
    m_baseTotal = QSize(std::max(0, total.width()), std::max(0, total.height()));
    UpdateDrawingArea();
}

void CWaypointNetworkView::UpdateDrawingArea() {
    // What the pane shows stays inside the area, so that a change of the area moves nothing under the user.
    const QPoint corner = GetScrollPosition() + m_origin;
    UpdateDrawingArea(corner, QRect(corner, GetClientSize()));
}

void CWaypointNetworkView::UpdateDrawingArea(const QPoint& corner, const QRect& keep) {
    const QRect area = m_camera.DrawingArea(m_baseTotal, GetSceneBounds(), keep);
    if (area.topLeft() != m_origin || area.size() != GetTotalSize()) {
        m_origin = area.topLeft();
        CScrollView::SetScrollSizes(area.size());
    }
    // The same drawing point stays at the pane's corner while the area grows to the left or the top; one
    // that lies outside the area now comes as near as the scroll bars allow.
    ScrollByProgram(corner - m_origin);
}

void CWaypointNetworkView::ShowCorner(const QPointF& corner, bool beyondArea) {
    const QPoint at = CNetworkCamera::ScrollPoint(corner);
    UpdateDrawingArea(at, beyondArea ? QRect(at, GetClientSize()) : QRect());
    Invalidate(false);
}

QRectF CWaypointNetworkView::GetSceneBounds() const {
    const CTrellwickDoc* doc = GetDocument();
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    const auto take = [&](const Vector3& p, float radius) {
        const double r = std::isfinite(radius) ? std::fabs(radius) : 0.0;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return;
        }
        left = std::min(left, p.x - r);
        top = std::min(top, p.y - r);
        right = std::max(right, p.x + r);
        bottom = std::max(bottom, p.y + r);
    };
    if (doc == nullptr) {
        return {};
    }
    if (const cWaypointNetwork* network = doc->GetNetwork()) {
        // The network's part is kept until another network is read: every zoom step asks for it.
        NetworkBounds& kept = m_networkBounds;
        if (kept.network != network || kept.revision != doc->GetNetworkRevision() ||
            kept.size != network->size()) {
            for (const auto& [id, waypoint] : *network) {
                if (waypoint) {
                    take(waypoint->m_position, waypoint->m_radius);
                }
            }
            kept = {network, doc->GetNetworkRevision(), network->size(), left, top, right, bottom};
        }
        left = kept.left;
        top = kept.top;
        right = kept.right;
        bottom = kept.bottom;
    }
    for (const auto& [id, point] : doc->GetPointsOfInterest()) {
        if (point) {
            take(point->m_position, point->m_radius);
        }
    }
    if (doc->GetWorld() != nullptr) {
        for (const cGroup* group : doc->GetWorld()->m_groups) {
            for (const cEntity* entity : group->m_entities) {
                take(entity->m_position, kEntityRadius / kScale);
            }
        }
    }
    if (left > right || top > bottom) {
        return {};
    }
    // A single point still has a size, so that fitting it has something to fit.
    return QRectF(QPointF(left, top), QPointF(std::max(right, left + 1e-3), std::max(bottom, top + 1e-3)));
}

QPointF CWaypointNetworkView::WorldToViewport(float x, float y) const {
    return QPointF(static_cast<double>(m_camera.GetScale() * x),
                   static_cast<double>(m_camera.GetScale() * y)) -
           QPointF(GetScrollPosition() + m_origin);
}

QRectF CWaypointNetworkView::GetVisibleWorldRect() const {
    const QPointF corner(GetScrollPosition() + m_origin);
    const QSizeF client(GetClientSize());
    return QRectF(corner / m_camera.GetScale(), client / m_camera.GetScale());
}

void CWaypointNetworkView::SetZoom(double zoom, const QPoint& anchor) {
    SetZoom(zoom, anchor, true);
}

void CWaypointNetworkView::SetZoom(double zoom, const QPoint& anchor, bool centreSmallScene) {
    // The world point under the anchor, before and after.
    const QPointF world = QPointF(ViewportToDrawing(anchor)) / static_cast<double>(m_camera.GetScale());
    m_camera.SetZoom(zoom);
    const QPointF kept = m_camera.ZoomCorner(world, QPointF(anchor), {}, GetClientSize());
    const QPointF corner = centreSmallScene
                               ? m_camera.ZoomCorner(world, QPointF(anchor), GetSceneBounds(), GetClientSize())
                               : kept;
    // A scene small enough to be centred is shown centred even where that lies past the area's corner;
    // otherwise the anchor holds as far as the area reaches, as it always has.
    ShowCorner(corner, corner != kept);
}

void CWaypointNetworkView::SetZoom(double zoom) {
    const QSize client = GetClientSize();
    SetZoom(zoom, QPoint(client.width() / 2, client.height() / 2));
}

void CWaypointNetworkView::ZoomIn() {
    SetZoom(CNetworkCamera::NextZoomLevel(m_camera.GetZoom(), +1));
}

void CWaypointNetworkView::ZoomOut() {
    SetZoom(CNetworkCamera::NextZoomLevel(m_camera.GetZoom(), -1));
}

void CWaypointNetworkView::ActualSize() {
    // The drawing as it has always been: from the area's corner, nothing centred.
    const QSize client = GetClientSize();
    SetZoom(1.0, QPoint(client.width() / 2, client.height() / 2), false);
}

void CWaypointNetworkView::ShowNewNetwork() {
    m_camera.SetZoom(1.0);
    SetScrollSizes(ComputeScrollSize());
    UpdateDrawingArea(QPoint(0, 0), {});
    Invalidate(false);
}

void CWaypointNetworkView::FitNetwork() {
    const QRectF scene = GetSceneBounds();
    const QSize client = GetClientSize();
    if (scene.isEmpty() || client.isEmpty()) {
        return;
    }
    m_camera.SetZoom(CNetworkCamera::FitZoom(scene, client));
    ShowCorner(m_camera.CentreCorner(scene.center(), client), true);
}

void CWaypointNetworkView::CentreWatchedEntity() {
    const CTrellwickDoc* doc = GetDocument();
    const cSquadEntity* watched = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    const QSize client = GetClientSize();
    if (watched == nullptr || client.isEmpty() || !Somewhere(watched->m_position)) {
        return;
    }
    ShowCorner(m_camera.CentreCorner(QPointF(watched->m_position.x, watched->m_position.y), client), true);
}

void CWaypointNetworkView::ScrollByProgram(const QPoint& position) {
    const bool was = m_scrollingByProgram;
    m_scrollingByProgram = true;
    ScrollToPosition(position);
    m_scrollingByProgram = was;
}

void CWaypointNetworkView::UserScrolled() {
    if (!m_scrollingByProgram) {
        SetFollow(false);
    }
}

void CWaypointNetworkView::SetFollow(bool follow) {
    if (follow == m_follow) {
        return;
    }
    m_follow = follow;
    if (m_follow) {
        FollowWatchedEntity();
    }
    if (m_onFollowChanged) {
        m_onFollowChanged(m_follow);
    }
}

void CWaypointNetworkView::FollowWatchedEntity() {
    const CTrellwickDoc* doc = GetDocument();
    const cSquadEntity* watched = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    const QSize client = GetClientSize();
    if (!m_follow || watched == nullptr || client.isEmpty() || !std::isfinite(watched->m_position.x) ||
        !std::isfinite(watched->m_position.y)) {
        return;
    }
    const QPointF at = WorldToViewport(watched->m_position.x, watched->m_position.y);
    const QPoint step = m_camera.FollowStep(at, client, kEntityRadius * m_camera.GetSize());
    if (step.isNull()) {
        return;
    }
    ScrollByProgram(GetScrollPosition() + step);
    Invalidate(false);
}

void CWaypointNetworkView::FollowWatchedEntityAtOnce() {
    const CTrellwickDoc* doc = GetDocument();
    const cSquadEntity* watched = doc != nullptr ? doc->GetWatchedEntity() : nullptr;
    const QSize client = GetClientSize();
    if (!m_follow || watched == nullptr || client.isEmpty() || !std::isfinite(watched->m_position.x) ||
        !std::isfinite(watched->m_position.y)) {
        return;
    }
    const QPointF offset =
        WorldToViewport(watched->m_position.x, watched->m_position.y) - QPointF(client.width() / 2.0, client.height() / 2.0);
    ScrollByProgram(GetScrollPosition() + offset.toPoint());
    Invalidate(false);
}

// ---- Mouse, wheel and keys

bool CWaypointNetworkView::event(QEvent* event) {
    // Space is the window's Pause key; over this pane it also pans while held, so the pane takes the key and
    // hands a plain tap back to the command when the key goes up.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return CScrollView::event(event);
}

void CWaypointNetworkView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            m_spaceHeld = true;
            m_spacePanned = false;
        }
        event->accept();
        return;
    }
    CScrollView::keyPressEvent(event);
}

void CWaypointNetworkView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        const bool tapped = m_spaceHeld && !m_spacePanned;
        m_spaceHeld = false;
        m_panning = false;
        event->accept();
        if (tapped && m_onSpaceTapped) {
            m_onSpaceTapped();
        }
        return;
    }
    CScrollView::keyReleaseEvent(event);
}

void CWaypointNetworkView::mousePressEvent(QMouseEvent* event) {
    const bool pan =
        event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && m_spaceHeld);
    if (pan) {
        m_panning = true;
        m_spacePanned = m_spaceHeld;
        m_panFrom = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    CScrollView::mousePressEvent(event);
}

void CWaypointNetworkView::mouseMoveEvent(QMouseEvent* event) {
    if (m_panning) {
        const QPoint at = event->position().toPoint();
        const QPoint moved = at - m_panFrom;
        m_panFrom = at;
        if (!moved.isNull()) {
            SetFollow(false);
            ScrollByProgram(GetScrollPosition() - moved);
        }
        event->accept();
        return;
    }
    CScrollView::mouseMoveEvent(event);
}

void CWaypointNetworkView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_panning && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        m_panning = false;
        viewport()->unsetCursor();
        event->accept();
        return;
    }
    CScrollView::mouseReleaseEvent(event);
}

void CWaypointNetworkView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch (120) is one level; a fine-grained wheel adds up its part steps.
        m_wheelSteps += event->angleDelta().y() / 120.0;
        const QPoint anchor = event->position().toPoint();
        while (m_wheelSteps >= 1.0 - 1e-9) {
            m_wheelSteps -= 1.0;
            SetZoom(CNetworkCamera::NextZoomLevel(m_camera.GetZoom(), +1), anchor);
        }
        while (m_wheelSteps <= -1.0 + 1e-9) {
            m_wheelSteps += 1.0;
            SetZoom(CNetworkCamera::NextZoomLevel(m_camera.GetZoom(), -1), anchor);
        }
        event->accept();
        return;
    }
    SetFollow(false);
    CScrollView::wheelEvent(event);
}

bool CWaypointNetworkView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = DescribeAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return CScrollView::viewportEvent(event);
}

void CWaypointNetworkView::ArrowHeadPoints(float tx, float ty, const Vector3& direction,
                                           QPoint (&points)[3]) const {
    const Matrix4 m = RotationZ(std::atan2(direction.y, direction.x));
    const float a = 5.0f * m_camera.GetMarker();
    const Vector3 corners[] = {{-a, a, 0.0f}, {0.0f, 0.0f, 0.0f}, {-a, -a, 0.0f}};
    for (int i = 0; i < 3; ++i) {
        const Vector4 v = Transform(corners[i], m);
        points[i] = QPoint(Floor(tx + v.x), Floor(ty + v.y));
    }
}

void CWaypointNetworkView::DrawArrowHead(QPainter& dc, float tx, float ty, const Vector3& direction,
                                         const QColor& colour, int width) const {
    QPoint points[3];
    ArrowHeadPoints(tx, ty, direction, points);
    dc.setPen(Pen(colour, width));
    dc.setBrush(colour);
    dc.drawConvexPolygon(points, 3);
}

bool CWaypointNetworkView::WaypointFigure(const cWaypoint& waypoint, NetworkFigure& figure) const {
    figure.count = 0;
    const float x = m_camera.GetScale() * waypoint.m_position.x;
    const float y = m_camera.GetScale() * waypoint.m_position.y;
    const float r = m_camera.GetScale() * waypoint.m_radius;
    const QRect box = CircleBox(x, y, r);
    if (!Visible(box.adjusted(-8, -8, 8, 8))) {
        return false;
    }
    const QRgb colour = WaypointColour(waypoint).rgb();
    const int width = NetworkPenWidth();
    if (m_camera.GetZoom() < 1.0 && std::fabs(r) < kTinyFigure) {
        // Zoomed far out a waypoint is a dot in its colour; an arrow across it could not be seen.
        figure.AddPoint(QPoint(Floor(x), Floor(y)), colour, width);
        return true;
    }
    const float inset = 5.0f * m_camera.GetMarker();
    const Matrix4 m = RotationFromQuaternion(waypoint.m_orientation);
    const Vector4 f = Transform(Vector3{r - inset, 0.0f, 0.0f}, m);
    const Vector4 b = Transform(Vector3{inset - r, 0.0f, 0.0f}, m);
    figure.AddEllipse(box, colour, kWhite.rgb(), width);
    if (ShowsArrowHeads()) {
        QPoint head[3];
        ArrowHeadPoints(x + f.x, y + f.y, Normalize(Vector3{f.x, f.y, f.z}), head);
        figure.AddTriangle(head, colour, width);
    }
    figure.AddLine(QPoint(Floor(x + b.x), Floor(y + b.y)), QPoint(Floor(x + f.x), Floor(y + f.y)), colour,
                   width);
    return true;
}

bool CWaypointNetworkView::EdgeFigure(const cWaypoint& source, const cWaypoint& destination, bool open,
                                      NetworkFigure& figure) const {
    figure.count = 0;
    const Vector3 s{m_camera.GetScale() * source.m_position.x, m_camera.GetScale() * source.m_position.y,
                    m_camera.GetScale() * source.m_position.z};
    const Vector3 t{m_camera.GetScale() * destination.m_position.x,
                    m_camera.GetScale() * destination.m_position.y,
                    m_camera.GetScale() * destination.m_position.z};
    const Vector3 d = Normalize(Vector3{t.x - s.x, t.y - s.y, t.z - s.z});
    const float rs = m_camera.GetScale() * source.m_radius;
    const float rt = m_camera.GetScale() * destination.m_radius;
    const Vector3 start{s.x + rs * d.x, s.y + rs * d.y, s.z + rs * d.z};
    const Vector3 end{t.x - rt * d.x, t.y - rt * d.y, t.z - rt * d.z};
    const QPoint a(Ceil(start.x), Ceil(start.y));
    const QPoint e(Ceil(end.x), Ceil(end.y));
    if (!Visible(QRect(a, e).normalized().adjusted(-8, -8, 8, 8))) {
        return false;
    }
    figure.AddLine(a, e, kGreen.rgb(), NetworkPenWidth());
    if (!ShowsArrowHeads() ||
        (m_camera.GetZoom() < 1.0 && static_cast<float>((e - a).manhattanLength()) < 2.0f * kTinyFigure)) {
        return true;  // too short to carry a head that could be told apart from the line
    }
    QPoint head[3];
    ArrowHeadPoints(end.x, end.y, d, head);
    figure.AddTriangle(head, (open ? kGreen : kRed).rgb(), NetworkPenWidth());
    return true;
}

void CWaypointNetworkView::DrawPath(QPainter& dc, const cSquadEntity& entity) const {
    const CTrellwickDoc* doc = GetDocument();
    if (static_cast<const cEntity*>(&entity) == static_cast<const cEntity*>(doc->GetLeader())) {
        return;
    }
    const auto point = [this](const Vector3& p) {
        return QPoint(Ceil(m_camera.GetScale() * p.x), Ceil(m_camera.GetScale() * p.y));
    };
    QPolygon points;
    // A point that is nowhere is left out, and the path goes on from the one before it.
    if (Somewhere(entity.m_position)) {
        points << point(entity.m_position);
    }
    const cWaypointNetwork* network = doc->GetNetwork();
    // Ids that name no waypoint (a network reloaded under the entity) cannot be drawn and are left out.
    const auto addWaypoint = [&](const UniqueId& id) {
        const cWaypoint* waypoint = network != nullptr ? network->GetWaypoint(id) : nullptr;
        if (waypoint != nullptr && Somewhere(waypoint->m_position)) {
            points << point(waypoint->m_position);
        }
    };
    if (!entity.m_currentWaypoint.IsNull()) {
        addWaypoint(entity.m_currentWaypoint);
    }
    for (const UniqueId& id : entity.m_path) {
        addWaypoint(id);
    }
    if (Somewhere(entity.m_goal)) {
        points << point(entity.m_goal);
    }
    dc.setPen(Pen(kBlack));
    dc.setBrush(Qt::NoBrush);
    dc.drawPolyline(points);
}

void CWaypointNetworkView::DrawEntity(QPainter& dc, const cEntity& entity) const {
    const CTrellwickDoc* doc = GetDocument();
    if (!Somewhere(entity.m_position)) {
        return;
    }
    const float x = m_camera.GetScale() * entity.m_position.x;
    const float y = m_camera.GetScale() * entity.m_position.y;
    const QRect box = CircleBox(x, y, kEntityRadius * m_camera.GetSize());
    if (!Visible(box.adjusted(-4, -4, 4, 4))) {
        return;
    }
    const cSquadEntity* squadEntity = AsSquadEntity(&entity);
    const QColor colour = squadEntity != nullptr ? FromColourValue(squadEntity->m_colour) : kBlack;
    const bool isLeader = &entity == static_cast<const cEntity*>(doc->GetLeader());
    const bool isWatched = &entity == static_cast<const cEntity*>(doc->GetWatchedEntity());
    DrawEntityFigure(dc, x, y, entity.m_orientation, isLeader ? colour : kBlue, isWatched ? kLightGrey : kWhite,
                     colour);
}

void CWaypointNetworkView::DrawEntityFigure(QPainter& dc, float x, float y, const Quaternion& orientation,
                                            const QColor& outline, const QColor& fill,
                                            const QColor& colour) const {
    DrawCircle(dc, CircleBox(x, y, kEntityRadius * m_camera.GetSize()), outline, fill);
    const Matrix4 m = RotationFromQuaternion(orientation);
    const Vector4 f = Transform(Vector3{kEntityArrow * m_camera.GetSize(), 0.0f, 0.0f}, m);
    const Vector4 b = Transform(Vector3{-kEntityArrow * m_camera.GetSize(), 0.0f, 0.0f}, m);
    DrawArrowHead(dc, x + f.x, y + f.y, Normalize(Vector3{f.x, f.y, f.z}), colour);
    dc.setPen(Pen(colour));
    dc.drawLine(Floor(x + b.x), Floor(y + b.y), Floor(x + f.x), Floor(y + f.y));
}

void CWaypointNetworkView::DrawLegendFigure(QPainter& dc, LegendFigure kind, const QRect& box) {
    const double zoom = m_camera.GetZoom();
    m_camera.SetZoom(1.0);
    const QRect visible = m_visible;
    m_visible = box.adjusted(-8, -8, 8, 8);
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setClipRect(box);
    const QPointF centre = QRectF(box).center();
    const float x = static_cast<float>(centre.x());
    const float y = static_cast<float>(centre.y());
    const float unit = m_camera.GetScale();
    const Quaternion ahead{0.0f, 0.0f, 0.0f, 1.0f};  // heading along x
    // A waypoint of the network, in the colour its file gives it (here blue), and its neighbour for the edges.
    const auto waypointAt = [unit](float px, float py, std::uint32_t rgb) {
        cWaypoint waypoint;
        waypoint.m_position = {px / unit, py / unit, 0.0f};
        waypoint.m_orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        waypoint.m_radius = 0.5f;
        waypoint.m_blindData = {static_cast<std::uint8_t>(rgb & 0xFFu), static_cast<std::uint8_t>((rgb >> 8) & 0xFFu),
                                static_cast<std::uint8_t>((rgb >> 16) & 0xFFu), 0};
        return waypoint;
    };
    NetworkFigure figure;
    switch (kind) {
    case LegendFigure::kWaypoint:
        if (WaypointFigure(waypointAt(x, y, 0xFF0000u), figure)) {
            m_stamps.Draw(dc, figure, nullptr);
        }
        break;
    case LegendFigure::kOpenEdge:
    case LegendFigure::kClosedEdge: {
        const float half = static_cast<float>(box.width()) / 2.0f - 2.0f;
        const cWaypoint from = waypointAt(x - half + unit / 2, y, 0xFF0000u);
        const cWaypoint to = waypointAt(x + half - unit / 2, y, 0xFF0000u);
        if (EdgeFigure(from, to, kind == LegendFigure::kOpenEdge, figure)) {
            m_stamps.Draw(dc, figure, nullptr);
        }
        break;
    }
    case LegendFigure::kPointOfInterest:
    case LegendFigure::kGoalPoint:
        DrawCircle(dc, CircleBox(x, y, unit * 0.75f), kRed,
                   kind == LegendFigure::kGoalPoint ? kLightGrey : kWhite);
        break;
    case LegendFigure::kMember:
    case LegendFigure::kWatchedMember:
        // A member shows its state's colour on its heading arrow; green here.
        DrawEntityFigure(dc, x, y, ahead, kBlue, kind == LegendFigure::kWatchedMember ? kLightGrey : kWhite,
                         kGreen);
        break;
    case LegendFigure::kLeader:
        DrawEntityFigure(dc, x, y, ahead, QColor(255, 0, 255), kWhite, QColor(255, 0, 255));
        break;
    case LegendFigure::kPath:
        dc.setPen(Pen(kBlack));
        dc.setBrush(Qt::NoBrush);
        dc.drawPolyline(QPolygon({box.topLeft() + QPoint(4, box.height() - 6),
                                  QPoint(box.center().x(), box.top() + 6),
                                  box.bottomRight() - QPoint(4, 6)}));
        break;
    }
    dc.restore();
    m_visible = visible;
    m_camera.SetZoom(zoom);
}

void CWaypointNetworkView::DrawNetworkLayer(const CTrellwickDoc& doc, qreal ratio) {
    // A margin around the painted part, so that scrolling by a little reuses the layer too; but not right
    // after a zoom step, when the margin would only make the step slower and the zoom may step again.
    constexpr int kMargin = 128;
    const bool zoomed = m_layerScale != m_camera.GetScale();
    const int margin = zoomed ? 0 : kMargin;
    const QRect painted = m_visible;
    m_layerRect = painted.adjusted(-margin, -margin, margin, margin).intersected(AreaRect());
    // The image is kept from one drawing to the next, as large as the largest layer yet, so that a zoom
    // step reuses its memory; the layer fills its top left part.
    const QSize pixels = (QSizeF(m_layerRect.size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (m_networkLayer.width() < pixels.width() || m_networkLayer.height() < pixels.height()) {
        const QSize most =
            (QSizeF(painted.adjusted(-kMargin, -kMargin, kMargin, kMargin).size()) * ratio).toSize();
        m_networkLayer = QImage(pixels.expandedTo(most), QImage::Format_RGB32);
    }
    m_networkLayer.setDevicePixelRatio(ratio);
    m_layerRatio = ratio;
    m_layerScale = m_camera.GetScale();
    m_layerRevision = doc.GetNetworkRevision();
    m_layerNetwork = doc.GetNetwork();

    m_visible = m_layerRect;  // what the figures are culled against while the layer is drawn
    // Kept figures are copied straight into the layer, at whole ratios (a screen of twice the density too)
    // where a figure moved by a drawing pixel lands on whole device pixels.
    StampTarget target;
    const int wholeRatio = static_cast<int>(ratio);
    const bool stamps = ratio == wholeRatio && wholeRatio >= 1 && wholeRatio <= kMaxStampRatio &&
                        !m_networkLayer.isNull();
    if (stamps) {
        target.bits = m_networkLayer.bits();
        target.bytesPerLine = m_networkLayer.bytesPerLine();
        target.rect = m_layerRect;
        target.ratio = wholeRatio;
    }
    QPainter dc(&m_networkLayer);
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.translate(-m_layerRect.topLeft());
    dc.setClipRect(m_layerRect);
    dc.fillRect(m_layerRect, kWhite);
    DrawNetwork(dc, doc, stamps ? &target : nullptr);
    m_visible = painted;
}

void CWaypointNetworkView::DrawNetwork(QPainter& dc, const CTrellwickDoc& doc, const StampTarget* target) {
    const cWaypointNetwork* network = doc.GetNetwork();
    if (network == nullptr) {
        return;
    }
    if (!m_index.IsOf(network, doc.GetNetworkRevision())) {
        m_index.Build(network, doc.GetNetworkRevision());
    }
    // Only what may meet the painted part is visited; each figure is still culled on its own box, so the
    // grid only saves the walk. The slack covers the figures' culling margins and the floats' rounding.
    const double scale = m_camera.GetScale();
    const double far = std::max({std::fabs(static_cast<double>(m_visible.left())),
                                 std::fabs(static_cast<double>(m_visible.right())),
                                 std::fabs(static_cast<double>(m_visible.top())),
                                 std::fabs(static_cast<double>(m_visible.bottom()))});
    const double slack = 16.0 + 1e-5 * far;
    const QRectF world(
        QPointF((m_visible.left() - slack) / scale, (m_visible.top() - slack) / scale),
        QPointF((m_visible.right() + 1 + slack) / scale, (m_visible.bottom() + 1 + slack) / scale));
    m_index.Find(world, m_foundWaypoints, m_foundEdges);

    NetworkFigure figure;
    const auto& waypoints = m_index.Waypoints();
    const auto drawWaypoints = [&] {
        for (const int i : m_foundWaypoints) {
            if (!WaypointFigure(*waypoints[static_cast<std::size_t>(i)], figure)) {
                continue;
            }
            const NetworkShape& dot = figure.shapes[0];
            if (figure.count == 1 && dot.kind == NetworkShape::kPoint && dot.width == 1 &&
                target != nullptr && target->ratio == 1 && target->rect.contains(dot.p[0])) {
                // Zoomed out the most: thousands of one-pixel dots, set directly.
                const QPoint at = dot.p[0] - target->rect.topLeft();
                reinterpret_cast<QRgb*>(target->bits + at.y() * target->bytesPerLine)[at.x()] =
                    0xFF000000u | dot.pen;
                continue;
            }
            m_stamps.Draw(dc, figure, target);
        }
    };

    const auto& edges = m_index.Edges();
    if (m_camera.GetZoom() >= 1.0) {
        // The waypoints, then each edge whole, in the order they have always been drawn, so that a closed
        // edge's red head and the line of the edge back over it overlap as they always have.
        drawWaypoints();
        for (const int i : m_foundEdges) {
            const NetworkIndex::Edge& edge = edges[static_cast<std::size_t>(i)];
            if (EdgeFigure(*edge.source, *edge.destination, edge.open, figure)) {
                m_stamps.Draw(dc, figure, target);
            }
        }
        return;
    }
    // Zoomed out, all the lines (one colour, one pen) go in one call, then the waypoints, so that their
    // colours still show where the lines crowd them, and the heads last.
    m_lines.clear();
    m_heads.clear();
    for (const int i : m_foundEdges) {
        const NetworkIndex::Edge& edge = edges[static_cast<std::size_t>(i)];
        if (!EdgeFigure(*edge.source, *edge.destination, edge.open, figure)) {
            continue;
        }
        m_lines.emplace_back(figure.shapes[0].p[0], figure.shapes[0].p[1]);
        if (figure.count > 1) {
            NetworkFigure head;
            head.shapes[0] = figure.shapes[1];
            head.count = 1;
            m_heads.push_back(head);
        }
    }
    QPen linePen = Pen(kGreen, NetworkPenWidth());
    if (dc.device() != nullptr && dc.device()->devicePixelRatioF() != 1.0) {
        // On a denser screen the thin pen is stroked rather than drawn as a hairline, and round caps made
        // the lines take ten times as long; square caps of that size look the same.
        linePen.setCapStyle(Qt::SquareCap);
    }
    dc.setPen(linePen);
    dc.drawLines(m_lines.data(), static_cast<int>(m_lines.size()));
    drawWaypoints();
    for (const NetworkFigure& head : m_heads) {
        m_stamps.Draw(dc, head, target);
    }
}

void CWaypointNetworkView::OnDraw(QPainter& dc) {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return;
    }
    // The painter arrives shifted by the scroll position and clipped to what is being repainted; Qt's
    // backing store is the off-screen bitmap, so only that part of the drawing area is painted.
    dc.save();
    // Drawing coordinates left of or above the world's origin have their place in the area too.
    dc.translate(-m_origin);
    m_visible = dc.clipBoundingRect().toAlignedRect().intersected(AreaRect());
    if (!dc.hasClipping()) {
        m_visible = AreaRect();
    }
    dc.setRenderHint(QPainter::Antialiasing, false);
    // Waypoints and edges come first and never change until another network is read, so what was drawn of
    // them for this part of the area is kept and copied; only what moves is drawn every tick.
    const qreal ratio = dc.device() != nullptr ? dc.device()->devicePixelRatioF() : 1.0;
    if (m_networkLayer.isNull() || !m_layerRect.contains(m_visible) || m_layerRatio != ratio ||
        m_layerRevision != doc->GetNetworkRevision() || m_layerNetwork != doc->GetNetwork() ||
        m_layerScale != m_camera.GetScale()) {
        DrawNetworkLayer(*doc, ratio);
    }
    dc.drawImage(QRectF(m_visible), m_networkLayer,
                 QRectF(QPointF(m_visible.topLeft() - m_layerRect.topLeft()) * ratio,
                        QSizeF(m_visible.size()) * ratio));
    DrawMovingParts(dc, *doc);
    dc.restore();
}

QRect CWaypointNetworkView::GetWorldPictureRect() const {
    QRect rect(QPoint(0, 0), m_baseTotal);
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return rect;
    }
    // A margin for the pens and arrow heads at a figure's rim. A figure whose circle crosses the origin's
    // axes reaches left of or above the area's corner, and the picture takes that in too.
    constexpr double kMargin = 4;
    constexpr double kLimit = CNetworkCamera::kMaxScrollSize / 2;
    double left = 0;
    double top = 0;
    double right = rect.width();
    double bottom = rect.height();
    const auto reach = [&](float x, float y, float r) {
        const double scale = kScale;
        const double lo[] = {std::floor(scale * (static_cast<double>(x) - r)) - kMargin,
                             std::floor(scale * (static_cast<double>(y) - r)) - kMargin};
        const double hi[] = {std::ceil(scale * (static_cast<double>(x) + r)) + kMargin,
                             std::ceil(scale * (static_cast<double>(y) + r)) + kMargin};
        if (!std::isfinite(lo[0]) || !std::isfinite(lo[1]) || !std::isfinite(hi[0]) || !std::isfinite(hi[1])) {
            return;
        }
        left = std::min(left, std::max(lo[0], -kLimit));
        top = std::min(top, std::max(lo[1], -kLimit));
        right = std::max(right, std::min(hi[0], kLimit));
        bottom = std::max(bottom, std::min(hi[1], kLimit));
    };
    if (const cWaypointNetwork* network = doc->GetNetwork()) {
        for (const auto& [id, waypoint] : *network) {
            if (waypoint) {
                reach(waypoint->m_position.x, waypoint->m_position.y, std::fabs(waypoint->m_radius));
            }
        }
    }
    for (const auto& [id, point] : doc->GetPointsOfInterest()) {
        if (point) {
            reach(point->m_position.x, point->m_position.y, std::fabs(point->m_radius));
        }
    }
    if (doc->GetWorld() != nullptr) {
        for (const cGroup* group : doc->GetWorld()->m_groups) {
            for (const cEntity* entity : group->m_entities) {
                reach(entity->m_position.x, entity->m_position.y, kEntityRadius / kScale);
            }
        }
    }
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QSize(static_cast<int>(right - left), static_cast<int>(bottom - top)));
}

QSize CWaypointNetworkView::GetWorldPictureSize() const {
    return GetWorldPictureRect().size();
}

void CWaypointNetworkView::DrawWorld(QPainter& dc) {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return;
    }
    // The picture is of the world at actual size, whatever the pane's zoom, its corner at the picture's.
    const double zoom = m_camera.GetZoom();
    m_camera.SetZoom(1.0);
    m_visible = GetWorldPictureRect();
    dc.save();
    dc.translate(-m_visible.topLeft());
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.fillRect(m_visible, kWhite);
    DrawNetwork(dc, *doc, nullptr);
    DrawMovingParts(dc, *doc);
    dc.restore();
    m_camera.SetZoom(zoom);
}

void CWaypointNetworkView::DrawMovingParts(QPainter& dc, const CTrellwickDoc& document) const {
    const CTrellwickDoc* doc = &document;
    const cPointOfInterest* goalPoint = doc->GetLeaderGoalPoint();
    for (const auto& [id, point] : doc->GetPointsOfInterest()) {
        if (!point || !Somewhere(point->m_position) || !std::isfinite(point->m_radius)) {
            continue;
        }
        const QRect box =
            CircleBox(m_camera.GetScale() * point->m_position.x, m_camera.GetScale() * point->m_position.y,
                      m_camera.GetScale() * point->m_radius);
        if (Visible(box.adjusted(-2, -2, 2, 2))) {
            DrawCircle(dc, box, kRed, &*point == goalPoint ? kLightGrey : kWhite);
        }
    }
    if (const cSquadEntity* watched = doc->GetWatchedEntity()) {
        DrawPath(dc, *watched);
    }
    if (doc->GetWorld() != nullptr) {
        for (const cGroup* group : doc->GetWorld()->m_groups) {
            for (const cEntity* entity : group->m_entities) {
                DrawEntity(dc, *entity);
            }
        }
    }
}

QString CWaypointNetworkView::DescribeAt(const QPoint& point) const {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return {};
    }
    const QPoint p = ViewportToDrawing(point);
    if (const cEntity* entity = EntityAt(p)) {
        QStringList lines{EntityName(*doc, *entity), QStringLiteral("Kind: %1").arg(EntityKind(*entity))};
        if (const cSquadEntity* squadEntity = AsSquadEntity(entity)) {
            lines << QStringLiteral("State: %1").arg(CurrentStateName(*squadEntity))
                  << QStringLiteral("Goal: %1").arg(FormatPoint(squadEntity->m_goal));
        }
        return lines.join(QLatin1Char('\n'));
    }
    // A little slack around small figures, so that a waypoint a few pixels wide can still be pointed at.
    const double slack = 4.0;
    const QPointF at = QPointF(p) / static_cast<double>(m_camera.GetScale());
    const double reach = slack / m_camera.GetScale();
    const auto distance = [](const QPointF& a, const QPointF& b) {
        return std::hypot(a.x() - b.x(), a.y() - b.y());
    };
    const cWaypointNetwork* network = doc->GetNetwork();
    if (network != nullptr) {
        for (const auto& [id, waypoint] : *network) {
            if (!waypoint) {
                continue;
            }
            const QPointF centre(waypoint->m_position.x, waypoint->m_position.y);
            const double radius = std::fabs(waypoint->m_radius);
            if (!(distance(at, centre) <= radius + reach)) {
                continue;  // and a waypoint that is nowhere is never near
            }
            QStringList lines{QStringLiteral("Waypoint %1").arg(QString::fromStdString(id.ToString())),
                              QStringLiteral("Position: %1").arg(FormatPoint(waypoint->m_position)),
                              QStringLiteral("Radius: %1").arg(waypoint->m_radius, 0, 'f', 3)};
            bool named = false;
            for (const auto& [poiId, poi] : doc->GetPointsOfInterest()) {
                if (poi && distance(QPointF(poi->m_position.x, poi->m_position.y), centre) <= radius) {
                    lines << QStringLiteral("Point of interest %1")
                                 .arg(QString::fromStdString(poiId.ToString()));
                    named = true;
                }
            }
            if (!named) {
                lines << QStringLiteral("Point of interest: none");
            }
            return lines.join(QLatin1Char('\n'));
        }
    }
    for (const auto& [id, poi] : doc->GetPointsOfInterest()) {
        if (poi &&
            distance(at, QPointF(poi->m_position.x, poi->m_position.y)) <= std::fabs(poi->m_radius) + reach) {
            QStringList lines{
                QStringLiteral("Point of interest %1").arg(QString::fromStdString(id.ToString())),
                QStringLiteral("Position: %1").arg(FormatPoint(poi->m_position)),
                QStringLiteral("Radius: %1").arg(poi->m_radius, 0, 'f', 3)};
            if (poi.get() == doc->GetLeaderGoalPoint()) {
                lines << QStringLiteral("The squad is heading here");
            }
            return lines.join(QLatin1Char('\n'));
        }
    }
    if (network == nullptr) {
        return {};
    }
    // The nearest edge line within the slack.
    const cWaypoint* bestSource = nullptr;
    const cNetworkEdge* bestEdge = nullptr;
    const cWaypoint* bestDestination = nullptr;
    double best = reach;
    for (const auto& [id, waypoint] : *network) {
        if (!waypoint) {
            continue;
        }
        for (const cNetworkEdge& edge : waypoint->m_edges) {
            const cWaypoint* destination = network->GetWaypoint(edge.m_destination);
            if (destination == nullptr) {
                continue;
            }
            const QPointF a(waypoint->m_position.x, waypoint->m_position.y);
            const QPointF b(destination->m_position.x, destination->m_position.y);
            const QPointF ab = b - a;
            const double length2 = QPointF::dotProduct(ab, ab);
            const double t =
                length2 > 0 ? std::clamp(QPointF::dotProduct(at - a, ab) / length2, 0.0, 1.0) : 0.0;
            const double d = distance(at, a + t * ab);
            if (d <= best) {
                best = d;
                bestSource = waypoint.get();
                bestEdge = &edge;
                bestDestination = destination;
            }
        }
    }
    if (bestEdge == nullptr) {
        return {};
    }
    const Vector3& a = bestSource->m_position;
    const Vector3& b = bestDestination->m_position;
    const double length = std::sqrt(static_cast<double>(b.x - a.x) * (b.x - a.x) +
                                    static_cast<double>(b.y - a.y) * (b.y - a.y) +
                                    static_cast<double>(b.z - a.z) * (b.z - a.z));
    return QStringList{
        QStringLiteral("Edge"),
        QStringLiteral("From: %1").arg(QString::fromStdString(bestSource->m_id.ToString())),
        QStringLiteral("To: %1").arg(QString::fromStdString(bestDestination->m_id.ToString())),
        QStringLiteral("Length: %1").arg(length, 0, 'f', 3),
        QStringLiteral("Cost modifier: %1").arg(bestEdge->m_costModifier, 0, 'f', 3),
        QStringLiteral("Flags: %1").arg(bestEdge->m_open ? QStringLiteral("open") : QStringLiteral("closed"))}
        .join(QLatin1Char('\n'));
}
