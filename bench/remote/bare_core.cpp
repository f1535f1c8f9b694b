// The yardstick for a request from the command line: a bare Qt Core program
// that starts and ends.
#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    return 0;
}
