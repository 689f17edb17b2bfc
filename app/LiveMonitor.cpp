#include "app/LiveMonitor.h"

#include <QPainter>
#include <QWidget>

#include "device/RecordingWorkflow.h"

namespace {

constexpr int kHeartRateText = 0;
constexpr int kAmplifierText = 1;

}  // namespace

LiveMonitor::LiveMonitor(const MClock& clock, const RecordingWorkflow& recording)
    : clock_(clock), recording_(recording), preview_(clock), record_(clock) {
  const double pxPerMm = G2dPixelsPerMm(G2dScreenDpi());

  preview_.labelsLeft = false;
  preview_.labelsRight = false;
  preview_.labelsTop = false;
  preview_.labelsBottom = false;
  G2dChannel& p = preview_.AddChannel(MString(u"Контроль"));
  p.mode = kG2dScroll;
  p.gap = static_cast<int>(2.0 * pxPerMm);
  p.lineWidthMm = 0.1f;
  p.lineColour = QColor(0, 128, 0);
  G2dText& rate = p.Grid().AddText(MString(u"HR"), 0.0, 0.0, kG2dAlignHCentre | kG2dAlignVCentre, true,
                                   QColor(0, 0, 255), false);
  rate.fontSize = 11;
  rate.fontStyle = kG2dBold;
  G2dText& amp = p.Grid().AddText(MString(u"Amp"), 1.0, 0.0, kG2dAlignLeft | kG2dAlignTop, true,
                                  QColor(0, 0, 0), false);
  amp.fontSize = 8;
  amp.fontStyle = kG2dItalic;

  G2dChannel& r = record_.AddChannel(MString(u"Запись"));
  r.xLabel = MString(u"Время, сек.");
  r.yLabel = MString(u"Ампл., ед.");
  r.mode = kG2dSweep;
  r.gap = static_cast<int>(10.0 * pxPerMm);
  r.lineWidthMm = 0.7f;
  r.lineColour = QColor(255, 0, 0);
  // A time label at the wrap would be cut by the edge it meets.
  r.Grid().labelsInside = true;
}

G2dText* LiveMonitor::HeartRateText() const {
  G2dChannel* c = preview_.GetChannel(0);
  return c != nullptr ? c->Grid().Text(kHeartRateText) : nullptr;
}

G2dText* LiveMonitor::AmplifierText() const {
  G2dChannel* c = preview_.GetChannel(0);
  return c != nullptr ? c->Grid().Text(kAmplifierText) : nullptr;
}

void LiveMonitor::LayoutPreview() {
  if (previewBox_ == nullptr) return;
  preview_.SetZeroLine(kG2dZeroBottom, 0.0);
  preview_.Layout(previewBox_, G2dScreenDpi(), 1.0, 1.0, previewBox_->rect());
  preview_.SetSpan(kPreviewSeconds, kPreviewRawSpan);
  preview_.SetScrollMode(kG2dScroll, 2.0);
  preview_.Paint();
}

void LiveMonitor::LayoutRecord() {
  if (recordBox_ == nullptr) return;
  record_.SetZeroLine(kG2dZeroMiddle, 0.0);
  record_.Layout(recordBox_, G2dScreenDpi(), 1.0, 1.0, recordBox_->rect());
  record_.SetSpan(kRecordSeconds, kRecordSpan);
  record_.SetScrollMode(kG2dSweep, 10.0);
}

void LiveMonitor::Attached() {
  LayoutPreview();
  LayoutRecord();
}

void LiveMonitor::RecordBoxResized() {
  LayoutRecord();
  record_.Paint();
}

void LiveMonitor::PaintPreview(QPainter& painter) {
  if (preview_.Picture().isNull()) {
    painter.fillRect(painter.viewport(), Qt::white);
    return;
  }
  preview_.Paint(painter);
}

void LiveMonitor::PaintRecord(QPainter& painter) {
  if (record_.Picture().isNull()) {
    painter.fillRect(painter.viewport(), Qt::white);
    return;
  }
  record_.Paint(painter);
}

void LiveMonitor::PreviewSample(double liveTime, double raw) { preview_.QueueSamples(0, &liveTime, 1, &raw); }

void LiveMonitor::PreviewHeartRate(int beatsPerMinute) {
  // A rate of 0 or one not yet settled is no rate: "HR" says so rather than
  // a figure the next seconds would contradict.
  if (beatsPerMinute <= 0 || (rateSettled_ && !rateSettled_())) {
    ShowNoRate();
    return;
  }
  if (G2dText* text = HeartRateText()) text->text = MString::FromInt64(beatsPerMinute);
  rateShown_ = true;
  rateMicro_ = clock_.Micro();
  preview_.RequestGridRedraw();
}

void LiveMonitor::ShowNoRate() {
  rateShown_ = false;
  if (G2dText* text = HeartRateText()) text->text = MString(u"HR");
  preview_.RequestGridRedraw();
}

void LiveMonitor::PreviewAmplifiers(const MString& text) {
  if (G2dText* t = AmplifierText()) t->text = text;
}

void LiveMonitor::RecordClear() { record_.Clear(); }

void LiveMonitor::RecordSamples(const double* times, const double* values, int count) {
  record_.QueueSamples(0, times, count, values);
}

void LiveMonitor::Draw() {
  if (rateShown_ && clock_.Micro() - rateMicro_ > kRateStaleSeconds * 1e6) ShowNoRate();
  if (previewBox_ == nullptr || !previewBox_->isVisible()) return;
  preview_.Tick();
  if (recording_.IsRecording() && panelShown_ && panelShown_()) record_.Tick();
}
