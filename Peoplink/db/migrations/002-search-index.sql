-- The search index and the first-name order index; every existing contact
-- gets its search row.

-- The search index: one row per contact (rowid = Contact.id) holding the
-- texts a search compares, so a search finds its contacts through trigrams
-- instead of reading every contact. Writes only note which contacts changed
-- (ContactSearchPending); the engine brings their rows up to date when its
-- transaction commits, in one statement, and a search reads the contacts still
-- pending the plain way.
CREATE TABLE ContactSearchPending (
  contact_id INTEGER PRIMARY KEY
);

-- What the index holds for a contact. The names are kept joined without
-- blanks (as a search compares them), so a text without blanks found in any
-- one name is found here too.
CREATE VIEW ContactSearchText (id, text) AS
SELECT c.id,
  REPLACE(IFNULL(c.prefix,'')||IFNULL(c.first_name,'')||IFNULL(c.middle_name,'')||IFNULL(c.last_name,'')||IFNULL(c.suffix,''),' ','')
  || char(10) || REPLACE(IFNULL(c.last_name,'')||IFNULL(c.middle_name,'')||IFNULL(c.first_name,'')||IFNULL(c.prefix,'')||IFNULL(c.suffix,''),' ','')
  || char(10) || IFNULL(c.display_name,'')
  || char(10) || IFNULL((SELECT group_concat(IFNULL(e.email,''), char(10)) FROM Emails e WHERE e.contact_id = c.id),'')
  || char(10) || IFNULL((SELECT group_concat(IFNULL(n.phone_number,''), char(10)) FROM PhoneNumbers n WHERE n.contact_id = c.id),'')
  || char(10) || IFNULL((SELECT group_concat(IFNULL(a.street,'') || char(10) || IFNULL(a.city,'') || char(10) || IFNULL(a.state,'')
                                || char(10) || IFNULL(a.postal_code,'') || char(10) || IFNULL(a.country,''), char(10))
                         FROM Addresses a WHERE a.contact_id = c.id),'')
FROM Contact c;

CREATE VIRTUAL TABLE ContactSearch USING fts5(text, tokenize = 'trigram', detail = 'none');

CREATE TRIGGER trg_search_contact_insert AFTER INSERT ON Contact
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.id
    WHERE NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.id);
END;
CREATE TRIGGER trg_search_contact_update AFTER UPDATE OF prefix, first_name, middle_name, last_name, suffix, display_name ON Contact
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.id
    WHERE NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.id);
END;
CREATE TRIGGER trg_search_contact_delete AFTER DELETE ON Contact
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.id
    WHERE NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.id);
END;
CREATE TRIGGER trg_search_email_insert AFTER INSERT ON Emails
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;
CREATE TRIGGER trg_search_email_delete AFTER DELETE ON Emails
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
END;
CREATE TRIGGER trg_search_email_update AFTER UPDATE OF contact_id, email ON Emails
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;
CREATE TRIGGER trg_search_phone_insert AFTER INSERT ON PhoneNumbers
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;
CREATE TRIGGER trg_search_phone_delete AFTER DELETE ON PhoneNumbers
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
END;
CREATE TRIGGER trg_search_phone_update AFTER UPDATE OF contact_id, phone_number ON PhoneNumbers
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;
CREATE TRIGGER trg_search_address_insert AFTER INSERT ON Addresses
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;
CREATE TRIGGER trg_search_address_delete AFTER DELETE ON Addresses
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
END;
CREATE TRIGGER trg_search_address_update AFTER UPDATE OF contact_id, street, city, state, postal_code, country ON Addresses
BEGIN
  INSERT INTO ContactSearchPending(contact_id) SELECT OLD.contact_id
    WHERE OLD.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = OLD.contact_id);
  INSERT INTO ContactSearchPending(contact_id) SELECT NEW.contact_id
    WHERE NEW.contact_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ContactSearchPending WHERE contact_id = NEW.contact_id);
END;

-- The first-name order of the contact lists (DbSqliteHelper::orderByClause),
-- written the same way, so a list's first rows are read without sorting all;
-- it holds the columns a list shows, so a list is read from it alone.
CREATE INDEX idx_contact_first_name_order ON Contact(account_id, is_deleted,
  CASE WHEN IFNULL(first_name,'')='' AND IFNULL(last_name,'')='' THEN 2
       WHEN NOT IFNULL(first_name,'')='' AND NOT (SUBSTR(first_name,1,1) BETWEEN 'A' AND 'Z' OR SUBSTR(first_name,1,1) BETWEEN 'a' AND 'z') THEN 1
       ELSE 0 END,
  LOWER(CASE WHEN IFNULL(first_name,'')='' THEN last_name ELSE first_name END),
  LOWER(last_name), id, first_name, last_name, middle_name, prefix, suffix, is_favorites);

INSERT INTO ContactSearch(rowid, text) SELECT id, text FROM ContactSearchText;

-- A database never analysed has no table of statistics: analysing the schema
-- table alone makes it, as SQLite does, and changes no statistics.
ANALYZE sqlite_schema;
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('Contact', 'idx_contact_first_name_order', '50000 25000 12500 4200 3 2 1 1 1 1 1 1 1');
