/*
 * Looks up user-visible texts through Qt's installed translators. At start-up it installs both the
 * program's translation file and Qt's own file for the current locale.
 */
#include "engine/Taal.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <utility>

namespace zendpost {

std::string TaalText(const std::string& strKey, const std::string& strDefault)
{
    // The key serves as the translation context and the default as the source text, so two keys
    // with the same English text can translate differently.
    return QCoreApplication::translate(strKey.c_str(), strDefault.c_str()).toStdString();
}

int InstallTranslations(QCoreApplication& app)
{
    const QLocale locale;
    const QString ownFolder =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/zendpost/translations"));
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int loaded = 0;
    for (const auto& [name, folder] : {std::pair{QStringLiteral("zendpost"), ownFolder},
                                       std::pair{QStringLiteral("qtbase"), qtFolder}}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, name, QStringLiteral("_"), folder)) continue;
        // The application owns it: it lives as long as the texts it translates.
        translator->setParent(&app);
        // The translator is parented to the application before installing, so one whose install
        // fails is still deleted with the application. Only installed translators are counted.
        if (app.installTranslator(translator.release())) ++loaded;
    }
    return loaded;
}

} // namespace zendpost
