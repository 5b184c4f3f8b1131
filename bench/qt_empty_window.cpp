// The start-up benchmark's reference: the least a Qt program does to show a main window.
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  QMainWindow window;
  window.show();
  return app.exec();
}
