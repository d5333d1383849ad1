#include "app/layout/dot_lib.h"

#include "layout/dot_text.h"
#include "layout/layout_service.h"

CDotLib::CDotLib() = default;

CDotLib::~CDotLib() = default;

layout::LayoutService& CDotLib::GetSharedService() {
    // Made on first use and ended at exit, which ends its helper; a process that never lays out starts none.
    static layout::LayoutService service;
    return service;
}

std::string CDotLib::FirstGraphText(const std::string& dot) {
    return layout::FirstGraphText(dot);
}

bool CDotLib::Execute(std::string& dot) {
    m_result.clear();
    m_error.clear();
    const auto result = GetSharedService().LayOutAndWait(dot);
    if (!result->laidOut) {
        m_error = result->text;
        return false;
    }
    m_result = result->text;
    return true;
}
