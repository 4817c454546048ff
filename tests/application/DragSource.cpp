// A stand-in for a file manager in the end-to-end tests: a small window that starts
// dragging the file given on its command line, as a list of URLs, when pressed.
//
//   drag_source FILE

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

class TDragSource : public QWidget {
public:
    explicit TDragSource(QUrl dragged) : url(std::move(dragged))
    {
        setWindowTitle("drag-source");
        setGeometry(0, 0, 160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* dragged = new QMimeData; // owned by the drag
        dragged->setUrls({url});
        auto* drag = new QDrag(this); // owned by the window
        drag->setMimeData(dragged);
        drag->exec(Qt::CopyAction);
    }

private:
    QUrl url;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TDragSource source(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    source.show();
    return QApplication::exec();
}
