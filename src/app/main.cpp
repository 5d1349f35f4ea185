// Vexa: the application object, Qt's own Japanese texts for its standard
// dialogs and buttons, the decoder, the track lists and the main window.
#include "lists/tracklist.h"
#include "platform/folderlisting.h"
#include "platform/helpviewer.h"
#include "platform/mp3engine.h"
#include "platform/qtcommondialog.h"
#include "platform/qtfolderbrowser.h"
#include "platform/qtmsgbox.h"
#include "ui/form1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexa"));
    // Shutdown ends the program itself, once the decoder has been freed.
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    Mp3Engine decoder;
    TrackLists lists;
    QtCommonDialog dialog;
    QtMsgBox msgBox;
    PosixFolderListing listing;
    QtFolderBrowser browser;
    HelpWindowViewer help;
    Form1 form(decoder, lists, dialog, msgBox, listing, browser, help);
    form.Form_Load();
    return QApplication::exec();
}
