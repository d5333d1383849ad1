#include "app/run/window_outputs.h"
#include "app/document/error_stream.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QStatusBar>
#include <QString>
#include <QSvgGenerator>
#include <QTimer>
#include <iostream>

#include "app/document/file_safety.h"
#include "app/document/run_recorder.h"
#include "app/document/simulation_control.h"
#include "app/document/trace_metadata.h"
#include "app/document/trellwick_doc.h"
#include "app/run/command_line.h"
#include "app/shell/main_frame.h"
#include "app/shell/trellwick_app.h"
#include "app/views/squad_member_state_machine_view.h"

namespace {

// Ticks between two flushes of a trace written in the window.
constexpr std::uint64_t kWindowFlushTicks = 30;

}  // namespace

// The seed goes to the status bar's message pane, where it stays until the pane shows something else.
void ShowSeed(CTrellwickApp& app) {
    if (CMainFrame* frame = app.GetMainFrame()) {
        frame->statusBar()->showMessage(QStringLiteral("Random seed %1").arg(app.GetSeed()));
    }
}

bool WriteSnapshot(CTrellwickApp& app, const std::string& path, std::string& error) {
    CMainFrame* frame = app.GetMainFrame();
    if (frame == nullptr) {
        error = "no window to take a snapshot of";
        return false;
    }
    // Paint what is pending (the diagram of the last state change, the tree) before the picture is taken.
    frame->GetDiagramView()->WaitForLayout();
    QApplication::processEvents();
    const SnapshotFormat format = SnapshotFormatOf(path);
    const bool picture = format == SnapshotFormat::kPng || format == SnapshotFormat::kJpeg;
    const QImage image = picture ? frame->grab().toImage() : QImage();
    // Written beside the file and renamed onto it when whole; the name stays the bytes it was given.
    CAtomicFile output;
    std::string why;
    bool written = (!picture || !image.isNull()) && output.Open(path, why);
    if (written) {
        QFile device;
        written = device.open(output.Stream(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        const QSize size = frame->size();
        if (!written) {
        } else if (picture) {
            written = image.save(&device, format == SnapshotFormat::kPng ? "PNG" : "JPEG");
        } else if (format == SnapshotFormat::kSvg) {
            // Drawn as the window paints itself, so lines and text stay lines and text.
            QSvgGenerator svg;
            svg.setOutputDevice(&device);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(QStringLiteral("Trellwick"));
            QPainter painter;
            written = painter.begin(&svg);
            if (written) {
                frame->render(&painter);
                written = painter.end();
            }
        } else if (format == SnapshotFormat::kPdf) {
            // One page the size of the window, a pixel a point's worth at 72 dots per inch.
            QPdfWriter pdf(&device);
            pdf.setResolution(72);
            pdf.setPageMargins(QMarginsF());
            pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
            pdf.setTitle(QStringLiteral("Trellwick"));
            pdf.setCreator(QStringLiteral("Trellwick"));
            QPainter painter;
            written = painter.begin(&pdf);
            if (written) {
                frame->render(&painter);
                written = painter.end();
            }
        } else {
            written = false;
            why = "the file name's extension names no picture format";
        }
        device.close();
        written = written && output.Commit(why);
    }
    if (!written) {
        error = "cannot write the snapshot '" + path + "'" + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

CWindowOutputs::CWindowOutputs(CTrellwickApp& app, const CommandLineOptions& options) : m_app(app) {
    CMainFrame* frame = app.GetMainFrame();
    if (frame == nullptr) {
        return;
    }
    ShowSeed(app);
    if (!options.traceFile.empty()) {
        m_tracePath = options.traceFile;
        if (m_trace.Open(options.traceFile)) {
            WriteMetadata();
            connect(frame->GetSimulation(), &CSimulationControl::Ticked, this, [this] { OnTicked(); });
        } else {
            ErrorMessage() << "trellwick: " << m_trace.GetError() << '\n';
        }
    }
    if (!options.snapshotFile.empty()) {
        // Start-up has shown and painted the window; the first turn of the event loop takes the picture.
        const std::string path = options.snapshotFile;
        QTimer::singleShot(0, this, [this, path] {
            std::string error;
            if (!WriteSnapshot(m_app, path, error)) {
                ErrorMessage() << "trellwick: " << error << '\n';
            }
        });
    }
}

void CWindowOutputs::WriteMetadata() {
    const CRunRecorder* recorder = m_app.GetRunRecorder();
    if (recorder == nullptr) {
        return;
    }
    std::string error;
    if (!WriteTraceMetadata(m_tracePath, TraceMetadataOfRun(recorder->GetLog()), error)) {
        std::cerr << "trellwick: " << error << '\n';
    }
}

CWindowOutputs::~CWindowOutputs() {
    if (m_trace.IsOpen() && !m_trace.Close()) {
        if (m_trace.IsReaderGone()) {
            ErrorMessage() << "trellwick: nobody reads the trace '" << m_tracePath
                           << "' any more (its pipe is closed); its last rows are lost\n";
        } else {
            ErrorMessage() << "trellwick: " << m_trace.GetError() << '\n';
        }
    }
}

void CWindowOutputs::OnTicked() {
    CTrellwickDoc* document = m_app.GetDocument();
    if (document == nullptr || !m_trace.IsOpen()) {
        return;
    }
    ++m_ticksRun;
    m_trace.WriteTick(*document, m_ticksRun);
    // About once a second of the window's time, so a window that is killed keeps nearly all of its trace.
    if (m_ticksRun % kWindowFlushTicks == 0) {
        m_trace.Flush();
    }
    if (m_trace.IsReaderGone()) {
        // The window is the user's session and stays; only the trace, which nobody reads, stops.
        ErrorMessage() << "trellwick: nobody reads the trace '" << m_tracePath
                       << "' any more (its pipe is closed); it stops after " << m_ticksRun << " ticks\n";
        m_trace.Close();
    }
}
