#pragma once
// The GPS provider the location service listens to. It finds the GPS source
// in a background job (the platform driver, the configured serial port, or
// a search over all serial ports), starts the GPS reader there, moves the
// reader's news onto the GUI thread, and ages the last fix for up to a
// minute after the receiver stops delivering usable data.
#include "System/ThreadJob/ThreadJobImpl.h"
#include "location/gps/GpsReader.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Location {

class GpsLocationService : public QObject,
                           public nvLocation::ILocationServiceListener,
                           public nvLocation::ILocationService {
    Q_OBJECT
public:
    // The detection job's payload; the first three members configure the reader.
    struct GpsParameters {
        std::int32_t kind = 0;
        std::u16string portName;
        std::int32_t baudRate = 0;
        bool found = false;
        // Set by the job when it started the reader there.
        bool started = false;
        std::string startError;
    };

    explicit GpsLocationService(QObject* parent = nullptr);
    ~GpsLocationService() override;

    void AddListener(nvLocation::ILocationServiceListener* listener) override;
    void RemoveListener(nvLocation::ILocationServiceListener* listener) override;
    void Start() override;
    void Stop() override;
    bool IsRunning() override;
    void OnLocationAccepted() override;
    void RequestLocation() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    nvLocation::Data::Location GetLocation() override;
    nvLocation::Data::SignalSourcesSharedPtr GetSignalSources() override;
    std::string GetName() override;
    std::u16string GetDescription() override;

    // Reader news, on the reader's thread: each only emits a signal.
    void OnLocationChanged(const nvLocation::Data::Location& location, nvLocation::ILocationService* source) override;
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources& sources,
                                nvLocation::ILocationService* source) override;
    void OnDataStateChanged(bool available, nvLocation::ILocationService* source) override;
    void OnServiceStateChanged(bool enabled, nvLocation::ILocationService* source) override;

    // A fix moved along its course and widened by its age (clock of
    // location/gps/GpsClock.h).
    static nvLocation::Data::Location AgeLocation(const nvLocation::Data::Location& location);
    // The COM names of the machine's serial ports, sorted, without duplicates.
    static QStringList EnumerateComPorts();
    // Finds the GPS source from the settings; runs on a pool thread.
    static bool GpsDetectorJob(int id, const System::JobCancelFlag& cancelled, GpsParameters& parameters);
    // 1 (platform driver) when the last provider made found the driver, else 2.
    static std::int32_t DefaultSourceKind();

    // The detection job in flight, for tests (-1 when none).
    int DetectionJobId() const { return jobId_; }

Q_SIGNALS:
    void SignalLocationDataStateChanged(bool available);
    void SignalServiceStateChanged(bool enabled);
    void SignalLocationChanged();
    void SignalLocationSignalSourcesChanged();

private Q_SLOTS:
    void OnAccuracyFallingTimeout();
    void OnLocationDataStateChanged(bool available);
    void OnServiceStateChanged(bool enabled);
    void OnLocationChanged();
    void OnLocationSignalSourcesChanged();
    void OnGpsDetectionFinished(int id);

private:
    void StartDetection();

    std::vector<nvLocation::ILocationServiceListener*> listeners_;
    bool running_ = false;
    // Shared with the detection job, which starts the reader on its thread.
    std::shared_ptr<nvLocation::GpsLocationService> reader_;
    System::ThreadJobImpl<System::JobImplQt, GpsParameters> job_;
    int jobId_ = -1;
    // Set while a job works with the reader; the job then stops what it
    // started when it finds itself cancelled.
    std::shared_ptr<std::atomic<bool>> jobInFlight_;
    std::shared_ptr<std::atomic<int>> generation_;
    QTimer accuracyTimer_;
    // Set while a hop of the reader's news to the GUI thread is queued.
    std::atomic<bool> locationQueued_{false};
    std::atomic<bool> satellitesQueued_{false};
};

} // namespace Location
