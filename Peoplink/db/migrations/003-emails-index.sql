-- The index of a contact's e-mails holds the addresses too, so a search that
-- walks the list compares them without reading the table's rows. The id
-- before the address keeps a contact's e-mails in the order they were added.
DROP INDEX idx_emails_contact;
CREATE INDEX idx_emails_contact ON Emails(contact_id, id, email);
-- A database never analysed has no table of statistics: analysing the schema
-- table alone makes it, as SQLite does, and changes no statistics.
ANALYZE sqlite_schema;
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('Emails', 'idx_emails_contact', '75000 2 1 1');
