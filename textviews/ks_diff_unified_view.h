#pragma once
// The unified diff window: the lines of a unified diff as read-only text in
// the code font, each line coloured by its first character.

#include "textviews/ks_diff_line_feed.h"

#include "foundation/ks_tracked_modeless.h"

#include <QBrush>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <array>
#include <map>

class KsApp;
class KsDiffTextArea;
class QLabel;

// The colour table of the diff windows, chosen once by the dark-mode test.
class KsDiffViewBase : public KsTrackedModelessQWidget {
    Q_OBJECT
public:
    static constexpr int style_header = 0;
    static constexpr int style_normal = 1;
    static constexpr int style_add = 2;
    static constexpr int style_delete = 3;

    // An empty colour stands for the palette's default.
    struct StyleColours {
        int style;
        QString fg;
        QString bg;
    };

    KsDiffViewBase(KsApp *app, const QString &title);

    KsApp *app;
    std::array<StyleColours, 4> all_style_colours;
};

class KsDiffViewText : public KsDiffViewBase {
    Q_OBJECT
public:
    KsDiffViewText(KsApp *app, const QString &title);

    ~KsDiffViewText() override;

    // Lines without their line ends; each becomes one line of the view.
    void setUnifiedDiffText(const QStringList &all_lines);
    // The lines as the feed brings them, each slice shown as it comes; a
    // window closed before the end ends the read.
    void setUnifiedDiffFeed(KsDiffLineFeedPtr feed);
    void ensureStartVisible();
    // The read worked and every one of its lines is in the view.
    bool isLoaded() const;
    // What the window says of a read that failed or was cancelled: the
    // lines shown are only a part. Empty for any other.
    QString partNote() const;

    // The style of one line of a unified diff.
    static int styleOfLine(QStringView line);

    KsDiffTextArea *textArea() const { return text_edit; }
    const QTextCharFormat &textFormat(int style) const { return all_text_formats.at(style); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void takeSlices();
    void showPart();
    void endFeed();

    QFont code_font;
    KsDiffTextArea *text_edit;
    QLabel *m_part_note;
    std::map<int, QTextCharFormat> all_text_formats;
    KsDiffLineFeedPtr m_feed;
    size_t m_slices_taken = 0;
};
