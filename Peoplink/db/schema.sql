-- The template database Rostella.db. This file is the whole schema, turned
-- into the template at build time. The engine creates or alters a table only
-- through the upgrade steps in migrations/ (see SchemaMigrations.cpp): a
-- change here raises the version below and comes with its step.

PRAGMA user_version = 1;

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

CREATE INDEX idx_emails_contact       ON Emails(contact_id);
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
