/*
 * Starts the Qt application with an empty main window of fixed title and size, then runs the event
 * loop.
 */
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  App.setApplicationName("Quillobarde");
  QMainWindow Window;
  Window.setWindowTitle("Quillobarde v3.50 build 0201");
  Window.resize(1000, 700);
  Window.show();
  return App.exec();
}
