#include "app/views/waypoint_network_view.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/document/simulation_control.h"
#include "app/document/trellwick_doc.h"
#include "network/waypoint_network.h"
#include "sim/group.h"
#include "math/math.h"
#include "sim/squad.h"
#include "sim/squad_entity.h"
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
// The drawing area is kept within what a scroll bar can address.
constexpr int kMaxScrollSize = 1 << 24;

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

QPen Pen(const QColor& colour) {
    QPen pen(colour, kPenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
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

void DrawCircle(QPainter& dc, const QRect& box, const QColor& outline, const QColor& fill) {
    dc.setPen(Pen(outline));
    dc.setBrush(fill);
    dc.drawEllipse(box);
}

}  // namespace

CWaypointNetworkView::CWaypointNetworkView(QWidget* parent) : CScrollView(parent) {
    setFocusPolicy(Qt::StrongFocus);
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
        return static_cast<int>(std::min<double>(size, kMaxScrollSize));
    };
    const QSize client = GetClientSize();
    return {std::max(extent(min.x, max.x), 2 * client.width()),
            std::max(extent(min.y, max.y), 2 * client.height())};
}

void CWaypointNetworkView::OnInitialUpdate() {
    CScrollView::OnInitialUpdate();
    SetScrollSizes(ComputeScrollSize());
    m_timerId = SetTimer(kTimerId, kTimerPeriodMs);
}

void CWaypointNetworkView::OnUpdate(CView* /*sender*/, long /*hint*/, void* /*hintObject*/) {
    // Every hint is ignored: the view repaints after every tick anyway.
}

void CWaypointNetworkView::OnTimer(int /*id*/) {
    if (CTrellwickDoc* doc = GetDocument()) {
        if (m_simulation != nullptr) {
            m_simulation->OnTimer();
        } else {
            doc->Tick(kTickSeconds);
        }
        Invalidate(false);
    }
}

void CWaypointNetworkView::OnLButtonDown(const QPoint& point) {
    CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr || doc->GetWorld() == nullptr) {
        return;
    }
    const QPoint p = point + GetScrollPosition();
    const cSquadEntity* watched = doc->GetWatchedEntity();
    // The squad is a copy: watching an entity notifies the views, which must not disturb this walk.
    for (cSquadEntity* entity : SquadOf(*doc->GetWorld())) {
        const float x = kScale * entity->m_position.x;
        const float y = kScale * entity->m_position.y;
        // contains() of a QRect from CircleBox is left/top inclusive, right/bottom exclusive.
        if (CircleBox(x, y, kEntityRadius).contains(p) && entity != watched) {
            doc->SetWatchedEntity(entity);
            break;
        }
    }
}

void CWaypointNetworkView::DrawArrowHead(QPainter& dc, float tx, float ty, const Vector3& direction,
                                         const QColor& colour) const {
    const Matrix4 m = RotationZ(std::atan2(direction.y, direction.x));
    const Vector3 corners[] = {{-5.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-5.0f, -5.0f, 0.0f}};
    QPoint points[3];
    for (int i = 0; i < 3; ++i) {
        const Vector4 v = Transform(corners[i], m);
        points[i] = QPoint(Floor(tx + v.x), Floor(ty + v.y));
    }
    dc.setPen(Pen(colour));
    dc.setBrush(colour);
    dc.drawConvexPolygon(points, 3);
}

void CWaypointNetworkView::DrawWaypoint(QPainter& dc, const cWaypoint& waypoint) const {
    const float x = kScale * waypoint.m_position.x;
    const float y = kScale * waypoint.m_position.y;
    const float r = kScale * waypoint.m_radius;
    const QRect box = CircleBox(x, y, r);
    if (!Visible(box.adjusted(-8, -8, 8, 8))) {
        return;
    }
    const QColor colour = WaypointColour(waypoint);
    const Matrix4 m = RotationFromQuaternion(waypoint.m_orientation);
    const Vector4 f = Transform(Vector3{r - 5.0f, 0.0f, 0.0f}, m);
    const Vector4 b = Transform(Vector3{5.0f - r, 0.0f, 0.0f}, m);
    DrawCircle(dc, box, colour, kWhite);
    DrawArrowHead(dc, x + f.x, y + f.y, Normalize(Vector3{f.x, f.y, f.z}), colour);
    dc.setPen(Pen(colour));
    dc.drawLine(Floor(x + b.x), Floor(y + b.y), Floor(x + f.x), Floor(y + f.y));
}

void CWaypointNetworkView::DrawEdge(QPainter& dc, const cWaypoint& source, const cWaypoint& destination,
                                    bool open) const {
    const Vector3 s{kScale * source.m_position.x, kScale * source.m_position.y, kScale * source.m_position.z};
    const Vector3 t{kScale * destination.m_position.x, kScale * destination.m_position.y,
                    kScale * destination.m_position.z};
    const Vector3 d = Normalize(Vector3{t.x - s.x, t.y - s.y, t.z - s.z});
    const float rs = kScale * source.m_radius;
    const float rt = kScale * destination.m_radius;
    const Vector3 start{s.x + rs * d.x, s.y + rs * d.y, s.z + rs * d.z};
    const Vector3 end{t.x - rt * d.x, t.y - rt * d.y, t.z - rt * d.z};
    const QPoint a(Ceil(start.x), Ceil(start.y));
    const QPoint e(Ceil(end.x), Ceil(end.y));
    if (!Visible(QRect(a, e).normalized().adjusted(-8, -8, 8, 8))) {
        return;
    }
    dc.setPen(Pen(kGreen));
    dc.drawLine(a, e);
    DrawArrowHead(dc, end.x, end.y, d, open ? kGreen : kRed);
}

void CWaypointNetworkView::DrawPath(QPainter& dc, const cSquadEntity& entity) const {
    const CTrellwickDoc* doc = GetDocument();
    if (static_cast<const cEntity*>(&entity) == static_cast<const cEntity*>(doc->GetLeader())) {
        return;
    }
    const auto point = [](const Vector3& p) { return QPoint(Ceil(kScale * p.x), Ceil(kScale * p.y)); };
    QPolygon points;
    points << point(entity.m_position);
    const cWaypointNetwork* network = doc->GetNetwork();
    // Ids that name no waypoint (a network reloaded under the entity) cannot be drawn and are left out.
    const auto addWaypoint = [&](const UniqueId& id) {
        const cWaypoint* waypoint = network != nullptr ? network->GetWaypoint(id) : nullptr;
        if (waypoint != nullptr) {
            points << point(waypoint->m_position);
        }
    };
    if (!entity.m_currentWaypoint.IsNull()) {
        addWaypoint(entity.m_currentWaypoint);
    }
    for (const UniqueId& id : entity.m_path) {
        addWaypoint(id);
    }
    points << point(entity.m_goal);
    dc.setPen(Pen(kBlack));
    dc.setBrush(Qt::NoBrush);
    dc.drawPolyline(points);
}

void CWaypointNetworkView::DrawEntity(QPainter& dc, const cEntity& entity) const {
    const CTrellwickDoc* doc = GetDocument();
    const float x = kScale * entity.m_position.x;
    const float y = kScale * entity.m_position.y;
    const QRect box = CircleBox(x, y, kEntityRadius);
    if (!Visible(box.adjusted(-4, -4, 4, 4))) {
        return;
    }
    const cSquadEntity* squadEntity = AsSquadEntity(&entity);
    const QColor colour = squadEntity != nullptr ? FromColourValue(squadEntity->m_colour) : kBlack;
    const bool isLeader = &entity == static_cast<const cEntity*>(doc->GetLeader());
    const bool isWatched = &entity == static_cast<const cEntity*>(doc->GetWatchedEntity());
    DrawCircle(dc, box, isLeader ? colour : kBlue, isWatched ? kLightGrey : kWhite);

    const Matrix4 m = RotationFromQuaternion(entity.m_orientation);
    const Vector4 f = Transform(Vector3{kEntityArrow, 0.0f, 0.0f}, m);
    const Vector4 b = Transform(Vector3{-kEntityArrow, 0.0f, 0.0f}, m);
    DrawArrowHead(dc, x + f.x, y + f.y, Normalize(Vector3{f.x, f.y, f.z}), colour);
    dc.setPen(Pen(colour));
    dc.drawLine(Floor(x + b.x), Floor(y + b.y), Floor(x + f.x), Floor(y + f.y));
}

void CWaypointNetworkView::DrawNetworkLayer(const CTrellwickDoc& doc, qreal ratio) {
    // A margin around the painted part, so that scrolling by a little reuses the layer too.
    constexpr int kMargin = 128;
    const QRect painted = m_visible;
    m_layerRect = painted.adjusted(-kMargin, -kMargin, kMargin, kMargin)
                      .intersected(QRect(QPoint(0, 0), GetTotalSize()));
    const QSize pixels = (QSizeF(m_layerRect.size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (m_networkLayer.size() != pixels) {
        m_networkLayer = QImage(pixels, QImage::Format_RGB32);
    }
    m_networkLayer.setDevicePixelRatio(ratio);
    m_layerRatio = ratio;
    m_layerRevision = doc.GetNetworkRevision();
    m_layerNetwork = doc.GetNetwork();

    m_visible = m_layerRect;  // what the figures are culled against while the layer is drawn
    QPainter dc(&m_networkLayer);
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.translate(-m_layerRect.topLeft());
    dc.fillRect(m_layerRect, kWhite);
    DrawNetwork(dc, doc);
    m_visible = painted;
}

void CWaypointNetworkView::DrawNetwork(QPainter& dc, const CTrellwickDoc& doc) const {
    const cWaypointNetwork* network = doc.GetNetwork();
    if (network == nullptr) {
        return;
    }
    for (const auto& [id, waypoint] : *network) {
        if (waypoint) {
            DrawWaypoint(dc, *waypoint);
        }
    }
    for (const auto& [id, waypoint] : *network) {
        if (!waypoint) {
            continue;
        }
        for (const cNetworkEdge& edge : waypoint->m_edges) {
            if (const cWaypoint* destination = network->GetWaypoint(edge.m_destination)) {
                DrawEdge(dc, *waypoint, *destination, edge.m_open);
            }
        }
    }
}

void CWaypointNetworkView::OnDraw(QPainter& dc) {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return;
    }
    // The painter arrives shifted by the scroll position and clipped to what is being repainted; Qt's
    // backing store is the off-screen bitmap, so only that part of the drawing area is painted.
    const QSize total = GetTotalSize();
    m_visible = dc.clipBoundingRect().toAlignedRect().intersected(QRect(QPoint(0, 0), total));
    if (!dc.hasClipping()) {
        m_visible = QRect(QPoint(0, 0), total);
    }
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    // Waypoints and edges come first and never change until another network is read, so what was drawn of
    // them for this part of the area is kept and copied; only what moves is drawn every tick.
    const qreal ratio = dc.device() != nullptr ? dc.device()->devicePixelRatioF() : 1.0;
    if (m_networkLayer.isNull() || !m_layerRect.contains(m_visible) || m_layerRatio != ratio ||
        m_layerRevision != doc->GetNetworkRevision() || m_layerNetwork != doc->GetNetwork()) {
        DrawNetworkLayer(*doc, ratio);
    }
    dc.drawImage(QRectF(m_visible), m_networkLayer,
                 QRectF(QPointF(m_visible.topLeft() - m_layerRect.topLeft()) * ratio,
                        QSizeF(m_visible.size()) * ratio));
    DrawMovingParts(dc, *doc);
    dc.restore();
}

QSize CWaypointNetworkView::GetWorldPictureSize() const {
    QSize size = GetTotalSize();
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return size;
    }
    // A margin for the pens and arrow heads at a figure's rim.
    constexpr int kMargin = 4;
    const auto reach = [&size](float x, float y, float r) {
        const double right = std::ceil(static_cast<double>(kScale) * (static_cast<double>(x) + r)) + kMargin;
        const double bottom = std::ceil(static_cast<double>(kScale) * (static_cast<double>(y) + r)) + kMargin;
        if (std::isfinite(right) && right > size.width()) {
            size.setWidth(static_cast<int>(std::min<double>(right, kMaxScrollSize)));
        }
        if (std::isfinite(bottom) && bottom > size.height()) {
            size.setHeight(static_cast<int>(std::min<double>(bottom, kMaxScrollSize)));
        }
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
    return size;
}

void CWaypointNetworkView::DrawWorld(QPainter& dc) {
    const CTrellwickDoc* doc = GetDocument();
    if (doc == nullptr) {
        return;
    }
    m_visible = QRect(QPoint(0, 0), GetWorldPictureSize());
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.fillRect(m_visible, kWhite);
    DrawNetwork(dc, *doc);
    DrawMovingParts(dc, *doc);
    dc.restore();
}

void CWaypointNetworkView::DrawMovingParts(QPainter& dc, const CTrellwickDoc& document) const {
    const CTrellwickDoc* doc = &document;
    const cPointOfInterest* goalPoint = doc->GetLeaderGoalPoint();
    for (const auto& [id, point] : doc->GetPointsOfInterest()) {
        if (!point) {
            continue;
        }
        const QRect box =
            CircleBox(kScale * point->m_position.x, kScale * point->m_position.y, kScale * point->m_radius);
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
