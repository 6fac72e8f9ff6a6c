// The Qt desktop front end; the runtime's windows are drawn here.
#include <QApplication>
