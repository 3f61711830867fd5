// The statistics grid and chart control loading a workbook and drawing its charts.
#include "FuzzSupport.h"
#include "GridChart.h"

#include "Automation.h"

// Loads the input as a workbook and, if it is accepted, runs three chart set-ups in turn on the
// same control, rendering the chart pane after each.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureGuiApplication();
    fuzz::SilentPrompter::installOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GridChart control;
    if (!control.LoadXML(fuzz::text(data, size)))
        return 0;
    for (const auto& draw : std::initializer_list<std::function<void()>>{
             [&] { control.SetDefaultChartRanges(false, QStringLiteral("Responses")); },
             [&] { control.SetDefaultChartRanges(true); },
             [&] { control.ShowSummaryPieChart(1); },
         }) {
        // Caught inside the loop, an error ends only its own set-up; the next still runs, on the
        // state left behind.
        try {
            draw();
            control.ShowGraph(true);
            control.chartPane()->grab();
        } catch (const automation::Error&) {
        }
    }
    return 0;
}
