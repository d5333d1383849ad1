#pragma once

#include "math/math.h"

// What an entity needs to draw a model of itself. The views of this program draw entities directly,
// so nothing implements these yet; they keep the render pass of the simulation in one place.
class cRenderDevice {
public:
    virtual ~cRenderDevice() = default;
    virtual void SetWorldTransform(const Matrix4& transform) = 0;
};

class cRenderModel {
public:
    virtual ~cRenderModel() = default;
    virtual void Draw(cRenderDevice& device) = 0;

    Matrix4 m_transform;
};
