#pragma once
// What a search delivers: search results (active objects that stand for a
// found object or a group and carry the search text and the raw hit), the
// raw hit list of a finished search and the regrouping parameters.
#include "System/ActiveObject.h"
#include "searchindex/structural.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>

namespace Search {

struct SearchProperties {
    int minimalGroupSize = 15;
    int topRelevantSize = 10;
    bool showGroupsFirst = false;
};

// The raw hits of a finished search as (class id, object id) pairs.
struct SearchRawResultList {
    QList<QPair<int, int>> hits;
    bool grouped = false;
};

// The class id of a dictionary table: the class registered for its name
// (registered when new); 0 for no table.
System::ActiveObjectType TableClassId(const UniSearch::Dictionary::Table* table);

// A raw record with no table and no row and the given relevance.
UniSearch::Structural::SearchResult MakeRawRecord(uint32_t relevance);

class SearchResult : public System::ActiveObject<System::IActiveObject> {
public:
    // For a hit: the target is made on first use through its class's factory.
    SearchResult(const QString& text, System::ActiveObjectType classId, System::ActiveObjectId objectId,
                 const UniSearch::Structural::SearchResult& raw);
    // Around an object that already exists (a group, a given object).
    SearchResult(const QString& text, const System::IActiveObjectPtr& object,
                 const UniSearch::Structural::SearchResult& raw);

    // The class id of "search_result".
    static const System::ActiveObjectType& StaticType();

    System::ActiveObjectType Type() const override { return StaticType(); }
    System::ActiveObjectId Id() const override { return serial_; }
    QString Kind() const override;
    QString Caption() const override;
    QStringList Aliases() const override;
    QString Description() const override;
    // "search_result|<text, '|' as blanks>|<target's key>", empty when the
    // target has no key.
    QString Key() const override;
    boost::shared_ptr<System::ISpatialObject> SpatialObject() const override;
    // The object the result stands for (the group for a group entry); the
    // result itself when that object cannot be made.
    System::IActiveObject* Target() override;
    void Activate() override;
    void ShowOnMap() override;

    // The target, made on first use; may be null.
    System::IActiveObjectPtr GetTarget() const;
    // The object of the hit's linked table and row, made on first use; null
    // when the hit has none.
    System::IActiveObjectPtr LinkedObject() const;

    System::ActiveObjectType ClassId() const { return classId_; }
    System::ActiveObjectId ObjectId() const { return objectId_; }
    const QString& Text() const { return text_; }
    const UniSearch::Structural::SearchResult& RawRecord() const { return raw_; }
    // Keeps what the raw record's tables belong to for as long as the result
    // lives.
    void KeepTables(const boost::shared_ptr<const void>& tables) { tables_ = tables; }
    uint32_t Relevance() const { return raw_.relevance.current.weight; }

private:
    void AddToHistory() const;

    System::ActiveObjectType classId_;
    System::ActiveObjectId objectId_;
    int serial_;
    QString text_;
    UniSearch::Structural::SearchResult raw_;
    boost::shared_ptr<const void> tables_;
    // Targets are made on the pool thread or the GUI thread, whichever asks first.
    mutable std::mutex mutex_;
    mutable bool targetMade_ = false;
    mutable System::IActiveObjectPtr target_;
    mutable bool linkedMade_ = false;
    mutable System::IActiveObjectPtr linked_;
};

typedef boost::shared_ptr<SearchResult> SearchResultPtr;

// Registers the search meta-types (once).
void RegisterSearchMetaTypes();

} // namespace Search

Q_DECLARE_METATYPE(Search::SearchResultPtr)
Q_DECLARE_METATYPE(Search::SearchRawResultList)
