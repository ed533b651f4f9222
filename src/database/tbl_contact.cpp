/*
 * Serves the contacts of one branch as a sequence of rows, whichever tables the data holds. Table
 * constructors open the columns, and a query then attaches them to a row iterator filtered by
 * branch record. create_contact_query picks the source: the contact table itself, or an adapter
 * that plays phone rows first, then the web address, then the mail address. Either way a caller
 * calls first with a branch record, reads the fields, and calls next until it returns false. Phone
 * templates are looked up separately by record and kept in a cache.
 */
#include "database/tbl_contact.h"

#include "database/names.h"

namespace TarnData {

using namespace cols;

tbl_fil_contact::tbl_fil_contact(const part_directory& part, table_directory& dir) : directory(dir)
{
    // Opened as an ifld rather than a plain fld because the idx_grp filter of the card scan is
    // built on this column.
    fil = required<ifld>(part, "fil");
    type = required(part, "type");
    phone = required(part, "phone");
    eaddr = required(part, "eaddr");
    comment = required(part, "comment");
    // From here on a column may be absent. The matching accessors of query_cardscan test their
    // pointer and answer an empty string or 0 instead.
    grpname = optional(part, "grpname");
    ph_ext = optional(part, "ph_ext");
    ph_format = optional(part, "ph_format");
    eaddr_name = optional(part, "eaddr_name");
}

bool tbl_fil_contact::is_available(table_directory& d)
{
    // A contact is reached by its branch record, so the part alone is not enough: the branch table
    // must be usable too.
    return has_part(d, table_name()) && tbl_fil::is_available(d);
}

tbl_fil_contact::query_cardscan::query_cardscan(const tbl_fil_contact& t)
{
    // With this filter on the fil column, it_.first takes a branch record, not the number of a
    // contact row, and advance steps through the rows of that branch.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.fil, buffer_unsigned));
    // type, phone, eaddr and comment come from required columns, and their accessors read them
    // without a null test. Making one of them optional means adding that test.
    type_ = attach<u32_sep>(it_, t.type, buffer_unsigned);
    phone_ = attach<wide_sep>(it_, t.phone, buffer_grouped_text);
    eaddr_ = attach<wide_sep>(it_, t.eaddr, buffer_grouped_text);
    comment_ = attach<wide_grp>(it_, t.comment, buffer_grouped_text);
    grpname_ = attach<wide_grp>(it_, t.grpname, buffer_grouped_text);
    ph_ext_ = attach<wide_grp>(it_, t.ph_ext, buffer_grouped_text);
    ph_format_ = attach<u32_grp>(it_, t.ph_format, buffer_unsigned);
    eaddr_name_ = attach<wide_grp>(it_, t.eaddr_name, buffer_grouped_text);
}

namespace {

// The contacts of a branch from the older phone table, then its web and
// mail addresses.
class old_contact_query : public tbl_fil_contact::i_query_cardscan {
public:
    // Dereferences the branch table without a test, so it must be built only when that table
    // exists; create_contact_query checks this first. The phone table may be missing: phones_ then
    // stays null and the scan starts at the web address.
    explicit old_contact_query(table_directory& d)
    {
        tbl_fil* fils = d.get_table<tbl_fil>();
        tbl_fil::i_query_cardscan* card = nullptr;
        tbl_fil::create_query_cardscan(*fils, &card);
        // The create functions hand over a raw pointer made with new; the unique_ptr takes
        // ownership here.
        card_.reset(card);
        if (tbl_fil_phone* phones = d.get_table<tbl_fil_phone>()) {
            tbl_fil_phone::i_query_cardscan* q = nullptr;
            tbl_fil_phone::create_query_cardscan(*phones, &q);
            phones_.reset(q);
        }
    }

    // Positions the branch card by branch record and settles on the first source that has
    // something. With no phones, an empty web address and a filled mail address, the state becomes
    // mail and the result is true.
    bool first(std::uint32_t fil_record) override
    {
        // Set before anything can fail, so an unknown branch leaves the scan ended and not in the
        // state of the branch before it.
        state_ = ended;
        if (!card_->select(fil_record))
            return false;
        // Both addresses are copied now, so next can tell whether a web or mail row follows
        // without going back to the card.
        http_ = card_->http();
        mailto_ = card_->mailto();
        if (phones_ && phones_->first(fil_record))
            state_ = phones;
        else if (!http_.empty())
            state_ = web;
        else if (!mailto_.empty())
            state_ = mail;
        return state_ != ended;
    }

    std::u16string grpname() override { return std::u16string(); }
    // Translates to the letters of the contact table: phone type 0 gives 'p', type 2 or any other
    // non-zero value gives 'f'. Call it only on a row, since the ended state also falls through to
    // 'm'.
    std::uint32_t type() override
    {
        if (state_ == phones)
            return phones_->type() != 0 ? 'f' : 'p';
        return state_ == web ? 'w' : 'm';
    }
    // The phones state is entered only after phones_ has been tested and has found a row, so no
    // null test is needed here.
    std::u16string phone() override { return state_ == phones ? phones_->phone() : std::u16string(); }
    std::u16string ph_ext() override { return std::u16string(); }
    std::uint32_t ph_format() override { return 0; }
    std::u16string eaddr() override
    {
        if (state_ == web)
            return http_;
        if (state_ == mail)
            return mailto_;
        return std::u16string();
    }
    std::u16string eaddr_name() override { return std::u16string(); }
    std::u16string comment() override { return state_ == phones ? phones_->comment() : std::u16string(); }

    // Steps through the phones, then to the addresses, skipping empty ones. For two phones and
    // both addresses, first gives phone 1 and the calls to next give phone 2, web, mail and then
    // false.
    bool next() override
    {
        if (state_ == phones) {
            if (phones_->next())
                return true;
            if (!http_.empty()) {
                state_ = web;
                return true;
            }
        }
        // The state is still phones here when the phones have run out and the web address is
        // empty, so both states must lead on to mail. From mail the scan ends.
        if ((state_ == phones || state_ == web) && !mailto_.empty()) {
            state_ = mail;
            return true;
        }
        state_ = ended;
        return false;
    }

private:
    enum state_t { phones, web, mail, ended };
    std::unique_ptr<tbl_fil::i_query_cardscan> card_;
    std::unique_ptr<tbl_fil_phone::i_query_cardscan> phones_;
    std::u16string http_, mailto_;
    // Starting as ended makes next return false if it is called before first.
    state_t state_ = ended;
};

} // namespace

// The caller owns the query stored in out and must be ready for null.
void tbl_fil_contact::create_contact_query(table_directory& d, i_query_cardscan** out)
{
    *out = nullptr;
    if (tbl_fil_contact* contacts = d.get_table<tbl_fil_contact>()) {
        *out = new query_cardscan(*contacts);
        return;
    }
    // This test guards the constructor, which dereferences the branch table. The phone table is
    // not tested, because web and mail rows can be served without it.
    if (d.get_table<tbl_fil>())
        *out = new old_contact_query(d);
}

tbl_fil_phone::tbl_fil_phone(const part_directory& part, table_directory&)
{
    fil = required<ifld>(part, "fil");
    phone = required(part, "phone");
    type = required(part, "type");
    comment = required(part, "comment");
}

bool tbl_fil_phone::is_available(table_directory& d) { return has_part(d, table_name()) && tbl_fil::is_available(d); }

tbl_fil_phone::query_cardscan::query_cardscan(const tbl_fil_phone& t)
{
    // The same keying as in the contact scan: first takes a branch record and finds the phone rows
    // of that branch.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.fil, buffer_unsigned));
    phone_ = attach<wide_sep>(it_, t.phone, buffer_grouped_text);
    type_ = attach<u32_sep>(it_, t.type, buffer_unsigned);
    comment_ = attach<wide_grp>(it_, t.comment, buffer_grouped_text);
}

tbl_phone_format::tbl_phone_format(const part_directory& part) { format = required(part, "format"); }

// Accepts a null table. No column is attached then, format_ stays null, and format must check
// has_table_ before it touches the iterator.
tbl_phone_format::query_phone_format::query_phone_format(const tbl_phone_format* table) : has_table_(table != nullptr)
{
    if (table)
        format_ = attach<wide_sep>(it_, table->format, buffer_grouped_text);
}

// Record 0, a missing table and a record that can't be positioned all give the default template.
// Otherwise the first request reads the table and later ones use the cache: asking for record 7
// twice leaves reads_ at 1.
const std::u16string& tbl_phone_format::query_phone_format::format(std::uint32_t record)
{
    if (record == 0 || !has_table_)
        return names::default_phone_format;
    auto it = cache_.find(record);
    if (it != cache_.end())
        return it->second;
    // A failed lookup is neither cached nor counted, so the same missing record is tried again on
    // the next call.
    if (!it_.position_all(record))
        return names::default_phone_format;
    ++reads_;
    // The result refers to the string inside the map. Map nodes don't move when others are added,
    // so earlier results stay valid as the cache grows.
    return cache_.emplace(record, std::u16string(format_->value())).first->second;
}

} // namespace TarnData
