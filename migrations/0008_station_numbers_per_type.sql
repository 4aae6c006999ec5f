-- Station numbers count per type (four consoles of each type are 1 to 4).

DROP INDEX IF EXISTS stations_number_idx;

-- Ranks are taken from the old numbers before any row changes, so the
-- update never sees a half-renumbered table. Inactive stations keep theirs.
CREATE TEMP TABLE station_ranks AS
SELECT id,
       ROW_NUMBER() OVER (PARTITION BY station_type_id ORDER BY number, id) AS rank
FROM stations
WHERE active = 1;

UPDATE stations
SET number = (SELECT r.rank FROM station_ranks AS r WHERE r.id = stations.id)
WHERE active = 1;

DROP TABLE station_ranks;

CREATE UNIQUE INDEX stations_type_number_idx
    ON stations (station_type_id, number) WHERE active = 1;
