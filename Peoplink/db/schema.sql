-- The template database Rostella.db. This file is the whole schema, turned
-- into the template at build time. The engine creates or alters a table only
-- through the upgrade steps in migrations/ (see SchemaMigrations.cpp): a
-- change here raises the version below and comes with its step.

PRAGMA user_version = 3;

CREATE TABLE Account (
  id               INTEGER PRIMARY KEY AUTOINCREMENT,
  account          TEXT,
  access_token     TEXT,
  refresh_token    TEXT,
  expiration       INTEGER,
  created_at       TEXT,
  picture          TEXT,
  name             TEXT,
  family_name      TEXT,
  given_name       TEXT,
  cloud_id         INTEGER,
  sync_token       TEXT,
  group_sync_token TEXT
);

CREATE TABLE Contact (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  cloud_id           TEXT UNIQUE,
  account_id         INTEGER,
  etag               TEXT,
  first_name         TEXT,
  last_name          TEXT,
  middle_name        TEXT,
  display_name       TEXT,
  nickname           TEXT,
  prefix             TEXT,
  suffix             TEXT,
  organization       TEXT,
  job_title          TEXT,
  birthday           TEXT,
  notes              TEXT,
  home_url           TEXT,
  avatar_path        TEXT,
  re_download_avatar INTEGER DEFAULT 1,
  is_favorites       INTEGER DEFAULT 0,
  is_deleted         INTEGER DEFAULT 0,
  created_at         TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at         TEXT DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE Emails (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  email      TEXT,
  type       TEXT,
  is_primary INTEGER DEFAULT 0
);

CREATE TABLE PhoneNumbers (
  id           INTEGER PRIMARY KEY,
  contact_id   INTEGER,
  phone_number TEXT,
  type         TEXT,
  is_primary   INTEGER DEFAULT 0
);

CREATE TABLE Addresses (
  id          INTEGER PRIMARY KEY,
  contact_id  INTEGER,
  street      TEXT,
  city        TEXT,
  state       TEXT,
  postal_code TEXT,
  country     TEXT,
  type        TEXT
);

CREATE TABLE Labels (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  label_name TEXT,
  source     TEXT
);

CREATE TABLE Groups (
  id           INTEGER PRIMARY KEY,
  api_group_id TEXT UNIQUE,
  account_id   INTEGER,
  name         TEXT,
  etag         TEXT,
  member_count INTEGER,
  updated_at   TEXT DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IgnoredContacts (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  query_type INTEGER
);

CREATE TABLE Setting (
  item  TEXT,
  value TEXT
);

CREATE TABLE ChangeLog (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER
);

CREATE TABLE SyncStatus (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER
);

-- Holds the address too: a search that walks the list compares a contact's
-- e-mails from the index alone, without reading the table's rows. The id
-- comes first, so a contact's e-mails keep the order they were added in.
CREATE INDEX idx_emails_contact       ON Emails(contact_id, id, email);
CREATE INDEX idx_phones_contact       ON PhoneNumbers(contact_id);
CREATE INDEX idx_addresses_contact    ON Addresses(contact_id);
CREATE INDEX idx_labels_contact       ON Labels(contact_id);
CREATE INDEX idx_labels_name          ON Labels(label_name);
CREATE INDEX idx_ignored_type_contact ON IgnoredContacts(query_type, contact_id);
CREATE INDEX idx_changelog_contact    ON ChangeLog(contact_id);
CREATE INDEX idx_syncstatus_contact   ON SyncStatus(contact_id);
CREATE INDEX idx_contact_account      ON Contact(account_id, is_deleted);
CREATE INDEX idx_groups_account       ON Groups(account_id);
CREATE INDEX idx_setting_item         ON Setting(item);

-- No child row outlives its contact, whichever statement deletes the contact:
-- ids are not reused (AUTOINCREMENT), and this trigger removes what hangs off one.
CREATE TRIGGER trg_contact_delete AFTER DELETE ON Contact
BEGIN
  DELETE FROM Emails          WHERE contact_id = OLD.id;
  DELETE FROM PhoneNumbers    WHERE contact_id = OLD.id;
  DELETE FROM Addresses       WHERE contact_id = OLD.id;
  DELETE FROM Labels          WHERE contact_id = OLD.id;
  DELETE FROM IgnoredContacts WHERE contact_id = OLD.id;
  DELETE FROM ChangeLog       WHERE contact_id = OLD.id;
  DELETE FROM SyncStatus      WHERE contact_id = OLD.id;
END;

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
