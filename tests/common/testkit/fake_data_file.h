#pragma once
// A data-file component for tests over a city file written from bytes into a
// temporary folder (with its dictionary beside it when given), with one query
// cache per thread, as the application's component keeps them; or, with no
// file opened, a city known only by its name.
#include "System/ComponentBase.h"
#include "core/IDataFile.h"
#include "core/QueryCache.h"

#include <QMap>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QThread;

namespace TarnData {
class tarn_data_file;
}

namespace testkit {

class TempFolder;

class FakeDataFile : public System::NVComponentBase, public Core::IDataFile {
    Q_OBJECT
public:
    explicit FakeDataFile(const QString& name = QString());
    ~FakeDataFile() override;
    void Initialize() override;
    void Activate() override {}

    // Writes the city as "<folder>/<name>" and, when given, the dictionary as
    // the ".nvdic" file beside it, opens the city (without its checksum check)
    // and announces the change.
    void Open(const std::string& city, const std::optional<std::string>& dictionary = std::nullopt,
              const QString& name = QStringLiteral("city.nvdat"));
    // Announces the closing (when a city is open) and lets go of the city and
    // its caches.
    void Close();
    // The folder of the current city; empty before the first city.
    QString Folder() const;

    int OpenDataFile(QString) override { return 0; }
    void CloseDataFile() override { Close(); }
    boost::shared_ptr<TarnData::tarn_data_file> GetDataFile() override;
    bool ValidateDataFile(QString, bool, bool, const std::atomic<bool>&) override { return true; }
    Core::QueryCachePtr GetQueryCache() override;
    QString GetCityName() override { return cityName; }
    QString GetFilePath() override;

Q_SIGNALS:
    void SignalDataFileAboutToClose();
    void SignalDataFileChanged();

public:
    // What GetCityName answers, whatever file is open.
    QString cityName;

private:
    // A standard mutex, which the thread checker follows (the toolkit is not
    // built with it).
    mutable std::mutex mutex_;
    std::unique_ptr<TempFolder> folder_;
    QString path_;
    boost::shared_ptr<TarnData::tarn_data_file> file_;
    QMap<QThread*, Core::QueryCachePtr> caches_;
};

} // namespace testkit
