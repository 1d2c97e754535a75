#pragma once
// The one-page print report QuickReportImage, made at start-up and never
// shown; the print command fills its picture and prints it.

#include "platform/ui/component.h"

namespace corvelane {

class TQuickReportImage : public TComponent {
public:
    explicit TQuickReportImage(TComponent* owner) : TComponent(owner) {}
    std::string ReportTitle = " Aperçu avant impression";
    std::string ClassName() const override { return "TQuickReportImage"; }
};

} // namespace corvelane
