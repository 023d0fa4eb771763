#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QTimer;

namespace Ui {
class CRecFileList;
}

// The recorded-file list: three category tabs (continuous, event and parking
// recordings, one folder each), the recordings of the chosen folder as
// numbered rows, five a page, oldest first, and the player opened on a row
// tapped twice. The list it builds is the shared play list (g_ShData) that
// the player steps through. It closes itself after 10 seconds without a touch.
class CRecFileList : public QWidget {
    Q_OBJECT
public:
    explicit CRecFileList(QWidget* parent = nullptr);
    ~CRecFileList() override;

    // Makes the recordings below folder (a system path) the shared play list,
    // sorted oldest first, showing the last page with the newest highlighted.
    // Only names are read: no recording is opened.
    void ScanFileList(QString folder);

    // What the screen shows, for the tests and the main window.
    int pageStart() const { return m_nPageStart; }
    int selected() const { return m_selected; }
    int fileCount() const { return m_nFileCount; }
    int category() const { return m_usCategory; }

signals:
    void ExitAndShowPopup(int nPageNum);
    void OverlappedPage(int nPageNum);

public slots:
    // The four top buttons: 0 continuous, 1 event, 2 parking, 3 exit.
    void ChangeList(int newDesert);
    void on_UpBtn_released();
    void on_DownBtn_released();
    // Back from the player: shown again with the whole quiet spell ahead,
    // whether or not it was hidden meanwhile.
    void ShowAgain();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ResetListFields();
    void SetTabPictures(int category);
    // Start of the last page for the current file count.
    int LastPageStart() const;
    void RestartInactivity();

    Ui::CRecFileList* ui;
    int m_nListX;
    int m_nListTop;
    int m_nPageStart;
    int m_nRowHeight;
    int m_selected;
    int m_nFileCount;
    qint16 m_usCategory;
    QTimer* m_pInactivityTimer;
    QButtonGroup* m_pTabGroup;
};
