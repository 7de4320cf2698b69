#pragma once
// A Qt application for drawing without a window (the batch tool's figure and report): created
// on the offscreen platform when there is none, for the scope of one drawing, so that nothing of
// Qt outlives it. Charts are widgets of a graphics scene, so this is a QApplication.

#include <memory>

class QApplication;

class CBatchApplication {
  public:
    CBatchApplication();
    ~CBatchApplication();
    CBatchApplication(const CBatchApplication&) = delete;
    CBatchApplication& operator=(const CBatchApplication&) = delete;

  private:
    std::unique_ptr<QApplication> m_app; // null when one existed already
};
