        GBLS top
        MACRO
        onlylocal
        LCLS s
        MEND
        AREA d, DATA
        onlylocal
        GBLS g
g       SETS ""
        GBLS g
        DCB :LEN: g, :LEN: top
        END
